// Workspace and file commands: opening and closing the workspace, reading, writing, creating, renaming,
// moving, copying and deleting entries, revealing them, media addresses and external links.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/real_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "commands/registry.h"
#include "base/time.h"
#include "core/command_binding.h"
#include "core/page_compositing.h"
#include "core/folder_trust.h"
#include "extension_host/host_process.h"
#include "lsp/lsp_session.h"
#include "platform/events.h"
#include "store/audit.h"
#include "store/database.h"
#include "workspace/confined_path.h"
#include "workspace/dir_listing.h"
#include "workspace/entry_copy.h"
#include "workspace/entry_listing.h"
#include "workspace/external_open.h"
#include "workspace/file_names.h"
#include "workspace/media.h"
#include "workspace/path_confinement.h"
#include "workspace/text_file.h"
#include "workspace/text_write.h"
#include "workspace/workspace_name.h"
#include "workspace/workspace_watcher.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;
namespace ws = workspace;

#ifndef ZOLT_VERSION
// A build that does not define the macro itself reports 0.0.0 as the version in app_startup_info.
#define ZOLT_VERSION "0.0.0"
#endif

// The root texts and the name come from one workspace_name call, so both describe the same list.
// Opening a workspace and asking for the current one answer in this shape.
Json workspace_info_json(const std::vector<std::string>& roots) {
  const auto named = ws::workspace_name(roots);
  Json out = Json::object();
  out["roots"] = named.root_texts;
  out["name"] = named.name;
  return out;
}

// Swaps the watcher and the roots: the old watcher is dropped first, the new one (if watching works)
// is started for the new roots, and the roots change while the slot is held.
void replace_workspace(AppState& state, std::optional<std::vector<std::string>> roots) {
  // The lock covers the watcher and the roots together. Without it, two overlapping replacements
  // could leave the watcher of one workspace beside the roots of the other.
  std::lock_guard slot(state.watcher_lock);
  state.watcher.reset();
  // Closing passes no roots: the slot then stays empty and only the roots are cleared below.
  if (roots) {
    auto watcher = ws::start_workspace_watcher(*roots, ws::broadcast_fs_changed());
    if (watcher) {
      state.watcher = std::move(*watcher);
    } else {
      // A watcher that cannot start is a warning, not a failure: the workspace still opens, with
      // an empty slot, and the user is told.
      platform::emit_event("app-warning", Json("File watching unavailable: " + watcher.error().text()));
    }
  }
  // The roots are moved away last, because starting the watcher above still reads them.
  set_open_workspace(state, std::move(roots));
}

// Upserts the opened workspace's first root (keeping its pin) and keeps the 30 most recent unpinned rows.
Result<void> record_recent_project(store::Connection& connection, const std::string& path, const std::string& name) {
  // In the update part, "excluded" is the row the insert tried to add. The pinned column is left
  // out of the list, which is how a folder opened again keeps its pin while its name and time
  // change.
  auto upsert = TRY(connection.prepare(
      "INSERT INTO recent_projects (path, name, last_opened_ms) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(path) DO UPDATE SET name = excluded.name, last_opened_ms = excluded.last_opened_ms"));
  TRY(upsert.bind_all(path, name, base::now_ms_clamped()));
  TRY(upsert.run());
  // Runs after the upsert, so the folder just opened competes with its new time. With 31 unpinned
  // rows the one opened longest ago goes; pinned rows neither count towards the 30 nor get
  // deleted.
  auto prune = TRY(connection.prepare(
      "DELETE FROM recent_projects WHERE pinned = 0 AND path NOT IN "
      "(SELECT path FROM recent_projects WHERE pinned = 0 ORDER BY last_opened_ms DESC LIMIT 30)"));
  TRY(prune.run());
  return {};
}

// Every path is checked before anything of the old workspace is touched, so one bad folder in the
// list returns an error and leaves the old workspace open. Only then are the recent projects, the
// servers, the media addresses, the watcher and the roots dealt with, in that order.
Result<Json> workspace_open(AppState& state, std::vector<std::string> paths) {
  if (paths.empty()) return std::unexpected(AppError::invalid_input("a workspace needs at least one folder"));
  std::vector<std::string> roots;
  for (const auto& entry : paths) {
    // The folder test and the duplicate test both use the resolved path, so two spellings that
    // resolve to the same path give one root.
    const std::string canonical = TRY(base::real_path(entry));
    struct stat info {};
    // A path whose stat fails gets the same answer as one that is a file.
    if (::stat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return std::unexpected(AppError::invalid_input("not a folder: " + base::lossy_utf8(canonical)));
    }
    // The first occurrence keeps its place: A, B, A becomes A, B. The order matters, since the
    // first root is the key of the recent projects and of the saved session.
    if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(canonical);
  }
  // With no database the workspace opens all the same and is just not recorded.
  if (state.db) {
    const auto named = ws::workspace_name(roots);
    Result<void> recorded;
    {
      // The connection is held for the recording alone; the block ends before the event is sent
      // and the servers are stopped.
      auto connection = state.db->lock();
      recorded = record_recent_project(*connection, named.root_texts.front(), named.name);
    }
    // The list of recent projects is a convenience: a full disk must not keep the user out of a folder.
    if (!recorded) {
      platform::emit_event("app-warning",
                           Json("Could not add the folder to the recent projects: " + app_error_message(recorded.error())));
    }
  }
  // Language servers and media addresses of the old workspace stop working with it.
  lsp::lsp_stop_all(*state.lsp);
  ws::forget_workspace_media(state);
  // The roots are passed as a copy, because the answer on the next line is built from them.
  replace_workspace(state, roots);
  return workspace_info_json(roots);
}

// Goes through replace_workspace with no roots, so the watcher is dropped and the roots are
// cleared under the same lock that opening uses.
Result<void> workspace_close(AppState& state) {
  lsp::lsp_stop_all(*state.lsp);
  replace_workspace(state, std::nullopt);
  ws::forget_workspace_media(state);
  return {};
}

// No open workspace is a normal answer here, a JSON null, whereas the file commands pass on the
// error of require_workspace_roots.
Result<Json> workspace_current(AppState& state) {
  const auto roots = workspace_roots(state);
  if (!roots) return Json();
  return workspace_info_json(*roots);
}

// Only a value that matches the list exactly gets through. An unset variable and an unlisted value
// look the same to the caller: for the renderer, "webgl" is returned, while "WebGL" gives nothing.
std::optional<std::string> accepted_env(const char* name, std::initializer_list<std::string_view> values) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  for (const auto accepted : values) {
    if (accepted == value) return std::string(value);
  }
  return std::nullopt;
}

// The startup path and the data folder notice are handed out once: reading them empties the state,
// so a second call answers null for both unless they have been set again. The other fields are
// worked out anew at each call.
Result<Json> app_startup_info(AppState& state) {
  std::optional<std::string> open_path;
  std::optional<std::string> notice;
  {
    // Both values are taken under one lock, so two calls at the same time cannot both receive the
    // path.
    std::lock_guard guard(state.startup_path_lock);
    open_path = std::exchange(state.startup_path, std::nullopt);
    notice = std::exchange(state.data_dir_notice, std::nullopt);
  }
  const auto renderer = accepted_env("ZOLT_TERMINAL_RENDERER", {"dom", "webgl"});
  const auto untrusted = accepted_env("ZOLT_UNTRUSTED_AGENTS", {"ask", "terminal"});
  Json out = Json::object();
  // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, so it is
  // converted first.
  out["openPath"] = open_path ? Json(base::lossy_utf8(*open_path)) : Json();
  out["dataDir"] = base::lossy_utf8(state.data_dir);
  out["dataDirNotice"] = notice ? Json(*notice) : Json();
  out["version"] = ZOLT_VERSION;
  out["platform"] = "linux";
  out["terminalRenderer"] = renderer ? Json(*renderer) : Json();
  // Without GPU compositing a WebGL terminal is drawn by software GL and copied back each frame:
  // the page then draws terminals with the DOM.
  out["gpuCompositing"] = core::page_composited();
  out["untrustedAgents"] = untrusted ? Json(*untrusted) : Json();
  return out;
}

Result<Json> fs_stat(AppState& state, std::string path) {
  const auto roots = TRY(require_workspace_roots(state));
  // O_PATH gives a descriptor that only names the entry. It needs no read permission on the file
  // itself and does not set off a device or wait on a pipe. The stat then uses this descriptor, so
  // it describes the entry that was confined even if the name changes meanwhile.
  const auto opened = TRY(ws::open_in_workspace(roots, path, O_PATH));
  return ws::file_stat_json(TRY(ws::file_stat_fd(opened.fd.get(), opened.where.path)));
}

Result<Json> fs_read_text(AppState& state, std::string path) {
  const auto roots = TRY(require_workspace_roots(state));
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and O_NOCTTY keeps
  // a terminal device from becoming the controlling terminal of the process.
  const auto opened = TRY(ws::open_in_workspace(roots, path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
  return ws::text_file_json(TRY(ws::read_text_fd(opened.fd.get(), opened.where.path)));
}

// Written straight out as text: a folder of 100,000 entries is an answer of over 10 MB.
Result<base::JsonText> fs_list_dir(AppState& state, std::string path) {
  const auto roots = TRY(require_workspace_roots(state));
  // O_DIRECTORY makes the open itself fail on anything but a folder, so no separate type test is
  // needed.
  const auto opened = TRY(ws::open_in_workspace(roots, path, O_RDONLY | O_DIRECTORY));
  return ws::dir_entries_json_text(TRY(ws::list_dir_fd(opened.fd.get(), opened.where.path)));
}

Result<Json> fs_list_entries(AppState& state, std::vector<std::string> paths) {
  return ws::list_entries(TRY(require_workspace_roots(state)), paths);
}

// Shared by the two creating commands as the text handed to open_entry_in_workspace.
constexpr std::string_view kRootExists = "a workspace root already exists";

// The parent folder is opened first and the file is then created by name relative to that
// descriptor, so renaming or swapping a folder on the path in between does not lead the creation
// elsewhere.
Result<Json> fs_create_file(AppState& state, std::string path) {
  const auto roots = TRY(require_workspace_roots(state));
  const auto opened = TRY(ws::open_entry_in_workspace(roots, path, ws::Confine::NewEntry, kRootExists));
  const std::string& target = opened.where.path;
  // O_CREAT with O_EXCL fails with EEXIST when the name is taken, even by a dangling link, so an
  // existing file is neither opened nor emptied. The mode 0666 is reduced by the umask: with 022
  // the file gets 0644.
  base::UniqueFd fd(::openat(opened.entry.dir.get(), opened.entry.name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!fd) return std::unexpected(errno_error_for_path(errno, target));
  // Describes the file through the descriptor that created it, not through a second look at the
  // name.
  return ws::file_stat_json(TRY(ws::file_stat_fd(fd.get(), target)));
}

Result<Json> fs_create_dir(AppState& state, std::string path) {
  const auto roots = TRY(require_workspace_roots(state));
  const auto opened = TRY(ws::open_entry_in_workspace(roots, path, ws::Confine::NewEntry, kRootExists));
  const std::string& target = opened.where.path;
  const int dir = opened.entry.dir.get();
  const char* name = opened.entry.name.c_str();
  // Like O_EXCL for files, mkdirat fails when the name exists. The mode is again cut by the umask:
  // 0777 with 022 gives 0755.
  if (::mkdirat(dir, name, 0777) != 0) return std::unexpected(errno_error_for_path(errno, target));
  // mkdirat returns no descriptor, so the new folder is opened by name under the same parent.
  // O_NOFOLLOW keeps a link put there meanwhile from being followed.
  base::UniqueFd created(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!created) return std::unexpected(errno_error_for_path(errno, target));
  return ws::file_stat_json(TRY(ws::file_stat_fd(created.get(), target)));
}

// Writes over an existing file or makes a new one. The probe with confine_path only picks the
// mode; open_entry_in_workspace then resolves the path again, and its folder descriptor and name
// are what the writer gets. The expected time is passed on to write_text_file_at unchanged.
Result<Json> fs_write_text(AppState& state, std::string path, std::string content, ws::EncodingArg encoding,
                           std::optional<std::uint64_t> expected_mtime_ms) {
  const auto roots = TRY(require_workspace_roots(state));
  // The target's canonical path when it exists; a new file is its confined folder and its name.
  ws::Confine how = ws::Confine::Target;
  const auto existing = ws::confine_path(roots, path);
  // An empty relative path means the path is a workspace root itself, which is a folder and cannot
  // be written as text.
  if (existing && existing->relative.empty()) {
    return std::unexpected(AppError::invalid_input("is a folder: " + base::lossy_utf8(existing->path)));
  }
  if (!existing) {
    // Only a missing target may turn into a new file. Any other error goes back as it is, so a
    // refusal by the confinement is not mistaken for a file to create.
    if (existing.error().kind() != ErrorKind::NotFound) return std::unexpected(existing.error());
    how = ws::Confine::NewEntry;
  }
  const auto opened = TRY(ws::open_entry_in_workspace(roots, path, how, "is a folder: " + path));
  return ws::file_stat_json(TRY(ws::write_text_file_at(opened.entry.dir.get(), opened.entry.name, opened.where.path,
                                                       content, encoding.value, expected_mtime_ms)));
}

Result<std::string> fs_rename(AppState& state, std::string path, std::string new_name) {
  const auto roots = TRY(require_workspace_roots(state));
  return base::lossy_utf8(TRY(ws::rename_entry(roots, path, new_name)));
}

Result<void> fs_delete(AppState& state, std::string path, bool permanent) {
  const auto roots = TRY(require_workspace_roots(state));
  const auto opened =
      TRY(ws::open_entry_in_workspace(roots, path, ws::Confine::Entry, "cannot delete a workspace root"));
  const std::string& entry = opened.where.path;
  // A permanent delete works through the parent's descriptor and the entry's name, while the trash
  // takes the whole path.
  if (permanent) {
    TRY(ws::remove_entry_at(opened.entry.dir.get(), opened.entry.name, entry));
  } else {
    TRY(ws::move_to_trash(entry));
  }
  // Reached only after the delete succeeded, since a failure has already returned above. The
  // action name tells the two ways apart, and without a database the delete still counts as done.
  if (state.db) store::audit_record(*state.db, permanent ? "fs.delete.permanent" : "fs.delete.trash", base::lossy_utf8(entry));
  return {};
}

Result<std::string> fs_copy_into(AppState& state, std::string path, std::string dest_dir) {
  const auto roots = TRY(require_workspace_roots(state));
  return base::lossy_utf8(TRY(ws::copy_into(roots, path, dest_dir)));
}

Result<std::string> fs_move_into(AppState& state, std::string path, std::string dest_dir) {
  const auto roots = TRY(require_workspace_roots(state));
  // The pair holds the old path, then the new one. Both go into the audit record, which is written
  // only after a successful move, and the new one is also the answer.
  const auto moved = TRY(ws::move_into(roots, path, dest_dir));
  const std::string old_text = base::lossy_utf8(moved.first);
  const std::string new_text = base::lossy_utf8(moved.second);
  if (state.db) store::audit_record(*state.db, "fs.move", old_text, new_text);
  return new_text;
}

Result<void> fs_reveal(AppState& state, std::string path) {
  // Chat files are tried before the workspace is asked for, so one can be revealed with no folder
  // open. When the path does not resolve there, it is looked up in the workspace instead.
  if (auto chat_file = ws::resolve_file_inside(ws::chat_files_folder(state), path)) {
    return ws::xdg_open_path(*chat_file);
  }
  const auto roots = TRY(require_workspace_roots(state));
  return ws::xdg_open_path(TRY(ws::resolve_in_workspace(roots, path)));
}

Result<std::string> media_url(AppState& state, std::string path) { return ws::media_url(state, path); }

Result<void> shell_open_external(std::string url) { return ws::open_external_url(url); }

Result<store::LockedConnection> lock_db(AppState& state) {
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  return state.db->lock();
}

// The trust of every root combined: undecided beats restricted beats trusted.
Result<Json> workspace_trust_state(AppState& state) {
  const auto roots = TRY(require_workspace_roots(state));
  // Starts at the lowest level, so each root can only raise the result.
  TrustLevel combined = TrustLevel::Trusted;
  {
    auto connection = TRY(lock_db(state));
    for (const auto& root : roots) {
      const TrustLevel level = TRY(folder_trust(*connection, root));
      // Compares the numeric values of the levels, so the enumerators must stay numbered in the
      // order trusted, restricted, undecided. Roots that are trusted, undecided and restricted
      // combine to undecided.
      if (static_cast<int>(level) > static_cast<int>(combined)) combined = level;
    }
  }
  Json out = Json::object();
  out["roots"] = ws::workspace_name(roots).root_texts;
  out["state"] = trust_level_name(combined);
  return out;
}

Result<Json> workspace_trust_get(AppState& state) { return workspace_trust_state(state); }

// Gives every root of the open workspace the same decision and time, records it, stops what may no
// longer run, and then reads the state back from the database for its answer.
Result<Json> workspace_trust_set(AppState& state, bool trusted) {
  const auto roots = TRY(require_workspace_roots(state));
  {
    // This block must end before the audit record and the final workspace_trust_state, which locks
    // the database again.
    auto connection = TRY(lock_db(state));
    const std::int64_t now = base::now_ms_clamped();
    for (const auto& root : roots) {
      auto upsert = TRY(connection->prepare(
          "INSERT INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, ?2, ?3)\n"
          "ON CONFLICT(path) DO UPDATE SET trusted = excluded.trusted, updated_ms = excluded.updated_ms"));
      // The row's key is trust_key(root), not the root's own text, so other code that reads or
      // writes this table has to use the same key. The decision is stored as 1 or 0.
      TRY(upsert.bind_all(trust_key(root), std::int64_t{trusted ? 1 : 0}, now));
      TRY(upsert.run());
    }
  }
  std::string target;
  // Joins the roots for the audit record: /a and /b become "/a;/b", and a single root has no
  // separator.
  for (const auto& text : ws::workspace_name(roots).root_texts) target += (target.empty() ? "" : ";") + text;
  // The database can be used here without a test, because lock_db above has already returned an
  // error if it was not open.
  store::audit_record(*state.db, trusted ? "workspace.trust" : "workspace.restrict", target);
  // Servers started while the folder was trusted must not go on running in Restricted Mode.
  if (!trusted) lsp::lsp_stop_all(*state.lsp);
  // The same holds for the extension host, whose extensions run the workspace's code.
  if (!trusted) extension_host::exthost_stop_process(*state.exthost, 3000);
  return workspace_trust_state(state);
}

Result<Json> recent_list(AppState& state) {
  auto connection = TRY(lock_db(state));
  // In descending order 1 comes before 0, so pinned projects lead, and within each group the
  // latest opened comes first.
  auto query = TRY(connection->prepare(
      "SELECT path, name, last_opened_ms, pinned FROM recent_projects ORDER BY pinned DESC, last_opened_ms DESC"));
  Json out = Json::array();
  while (TRY(query.step())) {
    Json row = Json::object();
    row["path"] = TRY(query.text(0));
    row["name"] = TRY(query.text(1));
    row["lastOpenedMs"] = TRY(query.int64(2));
    row["pinned"] = TRY(query.int64(3)) != 0;
    out.push_back(std::move(row));
  }
  return out;
}

// A path without a row changes nothing and still succeeds. Unpinning does not shorten the list at
// once: the row becomes open to pruning the next time a workspace is recorded.
Result<void> recent_pin(AppState& state, std::string path, bool pinned) {
  auto connection = TRY(lock_db(state));
  auto update = TRY(connection->prepare("UPDATE recent_projects SET pinned = ?2 WHERE path = ?1"));
  TRY(update.bind_all(path, std::int64_t{pinned ? 1 : 0}));
  return update.run();
}

// Deletes the row whether it is pinned or not, and succeeds for an unknown path. The folder on
// disk is not touched.
Result<void> recent_remove(AppState& state, std::string path) {
  auto connection = TRY(lock_db(state));
  auto remove = TRY(connection->prepare("DELETE FROM recent_projects WHERE path = ?1"));
  TRY(remove.bind(1, path));
  return remove.run();
}

// 2 * 1024 * 1024 bytes. The length is counted in bytes, not characters, and a session of exactly
// this size is still accepted.
constexpr std::size_t kSessionLimit = 2'097'152;

// The size is tested first, so an oversized text is never parsed, and both tests come before the
// workspace and the database are needed.
Result<void> workspace_session_save(AppState& state, std::string session) {
  if (session.size() > kSessionLimit) return std::unexpected(AppError::invalid_input("session state too large"));
  try {
    // Parsed only to refuse text that is not JSON. The result is dropped and the text is stored as
    // it came.
    [[maybe_unused]] const auto parsed = Json::parse(session);
  } catch (const Json::parse_error& error) {
    return std::unexpected(AppError::invalid_input(std::string("session is not valid JSON: ") + error.what()));
  }
  const auto roots = TRY(require_workspace_roots(state));
  auto connection = TRY(lock_db(state));
  auto upsert = TRY(connection->prepare(
      "INSERT INTO workspace_sessions (path, state, updated_ms) VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT(path) DO UPDATE SET state = excluded.state, updated_ms = excluded.updated_ms"));
  // Only the first root is the key, so a workspace of A and B shares its session with A opened
  // alone. workspace_session_load builds the same key, and the two must change together.
  TRY(upsert.bind_all(base::lossy_utf8(roots.front()), session, base::now_ms_clamped()));
  return upsert.run();
}

Result<Json> workspace_session_load(AppState& state) {
  const auto roots = TRY(require_workspace_roots(state));
  auto connection = TRY(lock_db(state));
  auto query = TRY(connection->prepare("SELECT state FROM workspace_sessions WHERE path = ?1"));
  TRY(query.bind(1, base::lossy_utf8(roots.front())));
  // A workspace with no saved session answers null. A saved one comes back as a JSON string
  // holding the stored text, which the caller has to parse.
  if (!TRY(query.step())) return Json();
  return Json(TRY(query.text(0)));
}

}  // namespace

// The argument names stand in the order of each function's parameters, with AppState left out; for
// fs_write_text that is path, content, encoding and expectedMtimeMs. A new parameter needs its
// name at the same place.
void register_workspace_commands(core::CommandTable& table) {
  table.add(bind_command("workspace_open", CommandMode::Task, {"paths"}, &workspace_open));
  table.add(bind_command("workspace_close", CommandMode::Task, {}, &workspace_close));
  table.add(bind_command("workspace_current", CommandMode::Task, {}, &workspace_current));
  table.add(bind_command("app_startup_info", CommandMode::Task, {}, &app_startup_info));
  table.add(bind_command("fs_stat", CommandMode::Task, {"path"}, &fs_stat));
  table.add(bind_command("fs_read_text", CommandMode::Task, {"path"}, &fs_read_text));
  table.add(bind_command("fs_list_dir", CommandMode::Task, {"path"}, &fs_list_dir));
  table.add(bind_command("fs_list_entries", CommandMode::Task, {"paths"}, &fs_list_entries));
  table.add(bind_command("fs_create_file", CommandMode::Task, {"path"}, &fs_create_file));
  table.add(bind_command("fs_create_dir", CommandMode::Task, {"path"}, &fs_create_dir));
  table.add(bind_command("fs_write_text", CommandMode::Task, {"path", "content", "encoding", "expectedMtimeMs"},
                         &fs_write_text));
  table.add(bind_command("fs_rename", CommandMode::Task, {"path", "newName"}, &fs_rename));
  table.add(bind_command("fs_delete", CommandMode::Task, {"path", "permanent"}, &fs_delete));
  table.add(bind_command("fs_copy_into", CommandMode::Task, {"path", "destDir"}, &fs_copy_into));
  table.add(bind_command("fs_move_into", CommandMode::Task, {"path", "destDir"}, &fs_move_into));
  table.add(bind_command("fs_reveal", CommandMode::Task, {"path"}, &fs_reveal));
  table.add(bind_command("media_url", CommandMode::Task, {"path"}, &media_url));
  table.add(bind_command("shell_open_external", CommandMode::Task, {"url"}, &shell_open_external));
  table.add(bind_command("workspace_trust_get", CommandMode::Task, {}, &workspace_trust_get));
  table.add(bind_command("workspace_trust_set", CommandMode::Task, {"trusted"}, &workspace_trust_set));
  table.add(bind_command("recent_list", CommandMode::Task, {}, &recent_list));
  table.add(bind_command("recent_pin", CommandMode::Task, {"path", "pinned"}, &recent_pin));
  table.add(bind_command("recent_remove", CommandMode::Task, {"path"}, &recent_remove));
  table.add(bind_command("workspace_session_save", CommandMode::Task, {"session"}, &workspace_session_save));
  table.add(bind_command("workspace_session_load", CommandMode::Task, {}, &workspace_session_load));
}

}  // namespace zolt::commands
