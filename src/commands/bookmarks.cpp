// The bookmark commands and export_save.
#include "store/bookmarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "platform/dialogs.h"
#include "store/audit.h"
#include "store/database.h"
#include "store/export_name.h"

namespace zolt::commands {

namespace {

Result<Json> bookmark_add(AppState& state, const store::BookmarkInput& bookmark) {
  // Held across the insert and the read-back, so the last inserted id is this call's own.
  auto connection = state.db->lock();
  return store::bookmark_insert(*connection, bookmark);
}

Result<Json> bookmark_list(AppState& state, const std::optional<std::string>& query,
                           std::optional<std::uint32_t> limit) {
  // The lock is held until the result has been built, as the connection is released only when the
  // function returns.
  auto connection = state.db->lock();
  return store::bookmark_search(*connection, query, limit);
}

Result<void> bookmark_rename(AppState& state, std::int64_t id, const std::string& label) {
  auto connection = state.db->lock();
  return store::bookmark_set_label(*connection, id, label);
}

Result<void> bookmark_delete(AppState& state, std::int64_t id) {
  auto connection = state.db->lock();
  return store::bookmark_remove(*connection, id);
}

// Writes the whole content in place: created, or truncated and overwritten.
Result<void> write_export(const std::string& path, const std::string& content) {
  // The mode is narrowed by the process's umask, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  std::string_view rest = content;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      // An interrupted call has written nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno_error_for_path(errno, path));
    }
    // write may take only part of the data: if 4 of 10 bytes were written, the loop goes on with
    // the other 6.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on. release() gives up ownership first, so the descriptor is not closed
  // twice.
  if (::close(fd.release()) != 0) return std::unexpected(errno_error_for_path(errno, path));
  return {};
}

Result<Json> export_save(AppState& state, const std::string& default_name, const std::string& content) {
  // Checked before any dialog opens, so the user is not asked for a place that would go unused.
  if (content.size() > store::kExportMaxBytes) {
    return std::unexpected(AppError::invalid_input("the export is larger than 20 MB"));
  }
  const std::string cleaned = store::clean_export_name(default_name);
  const std::string suggested = cleaned.empty() ? std::string("export.txt") : cleaned;
  // With this variable set, the export goes straight into that folder under the suggested name,
  // with no dialog and no audit record.
  if (const char* test_dir = std::getenv("ZOLT_TEST_EXPORT_DIR")) {
    const std::string target = std::string(test_dir) + "/" + suggested;
    TRY(write_export(target, content));
    return Json(base::lossy_utf8(target));
  }
  platform::SaveDialogRequest request;
  request.default_name = suggested;
  // Taken from the cleaned name, not from the "export.txt" fallback.
  if (const auto extension = store::export_filter_extension(cleaned)) {
    std::string upper = *extension;
    // The shift expects lower-case ASCII letters: "csv" is shown as "CSV", while the filter's own
    // extension stays "csv".
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    request.filters.push_back(platform::FileFilter{upper, {*extension}});
  }
  // If the roots cannot be read or there are none, the request simply names no starting folder.
  if (const auto roots = workspace_roots(state); roots && !roots->empty()) request.folder = roots->front();
  // Task commands already run on the runtime's workers, where waiting for the user may block.
  const auto chosen = platform::save_file_dialog(request);
  // No chosen path is not an error: the caller gets an empty value, and nothing is written or
  // recorded.
  if (!chosen) return Json();
  TRY(write_export(*chosen, content));
  // The file is written under the path's own bytes; only the copy for the audit record and the
  // answer is made valid UTF-8, since a path may hold other bytes.
  const std::string shown = base::lossy_utf8(*chosen);
  // Reached only after the whole file was written, so a failed export leaves no record.
  store::audit_record(*state.db, "export.save", shown);
  return Json(shown);
}

}  // namespace

void register_bookmark_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("bookmark_add", CommandMode::Task, {"bookmark"}, &bookmark_add));
  table.add(bind_command("bookmark_delete", CommandMode::Task, {"id"}, &bookmark_delete));
  table.add(bind_command("bookmark_list", CommandMode::Task, {"query", "limit"}, &bookmark_list));
  table.add(bind_command("bookmark_rename", CommandMode::Task, {"id", "label"}, &bookmark_rename));
  table.add(bind_command("export_save", CommandMode::Task, {"defaultName", "content"}, &export_save));
}

}  // namespace zolt::commands
