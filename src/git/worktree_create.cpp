// Whether a folder can host agent worktrees, the making of one, and the proof that a row's worktree is
// still the one the program made.
#include <fmt/format.h>

#include <filesystem>

#include "base/code_points.h"
#include "base/time.h"
#include "base/unicode.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"

namespace zolt::git {

namespace {

std::string trimmed(const std::string& text) {
  return std::string(detail::trim_unicode(text));
}

// Owner text: trimmed, 1 to 60 characters, no control character.
Result<std::string> checked_owner(const std::string& owner) {
  const std::string text(base::trim_unicode_white_space(owner));
  bool ok = !text.empty() && base::code_point_count(text) <= kOwnerMaxChars && base::is_valid_utf8(text);
  for (const auto& point : base::code_points(text)) {
    if (base::is_control_character(point.value)) ok = false;
  }
  if (ok) return text;
  return std::unexpected(AppError::invalid_input(
      fmt::format("the worktree owner must be one line of at most {} characters", kOwnerMaxChars)));
}

std::string branch_text(const std::optional<std::string>& branch) {
  return branch ? *branch : "a detached HEAD";
}

// Removes a worktree and the branch that were just made for a row that could not be stored.
void undo_worktree_add(const std::string& root, const std::string& folder, const std::string& branch) {
  (void)git_worktree_remove_force(root, folder);
  (void)run_git(root, {"branch", "-D", branch});
}

}  // namespace

Json worktree_check_json(const WorktreeCheck& check) {
  Json out = Json::object();
  out["folder"] = check.folder;
  out["repoRoot"] = optional_json(check.repoRoot);
  out["branch"] = optional_json(check.branch);
  out["head"] = optional_json(check.head);
  out["uncommitted"] = check.uncommitted;
  out["uncommittedCount"] = check.uncommittedCount;
  out["unavailable"] = optional_json(check.unavailable);
  return out;
}

// Paths are raw bytes from git, and JSON text must be UTF-8, so they are converted only here; the
// structs keep the exact bytes for further git calls. origPath stays null unless the entry is a
// rename or copy.
Json changed_files_json(const std::vector<ChangedFile>& files) {
  Json out = Json::array();
  for (const auto& file : files) {
    Json entry = Json::object();
    entry["path"] = base::lossy_utf8(file.path);
    entry["status"] = std::string(1, file.status);
    entry["origPath"] = file.origPath ? Json(base::lossy_utf8(*file.origPath)) : Json();
    out.push_back(std::move(entry));
  }
  return out;
}

// Compares whole path components, not characters: with root "/a/b", "/a/b/c//d" gives "c/d", but
// "/a/bc" comes back unchanged because "bc" differs from "b". Empty components, as left by a
// trailing slash, are skipped on both sides. The root itself gives an empty string.
std::string repo_relative_path(const std::string& root, const std::string& path) {
  const std::filesystem::path base(root);
  const std::filesystem::path full(path);
  auto b = base.begin();
  auto f = full.begin();
  for (; b != base.end(); ++b) {
    if (b->empty()) continue;
    while (f != full.end() && f->empty()) ++f;
    if (f == full.end() || *f != *b) return path;
    ++f;
  }
  std::string rest;
  for (; f != full.end(); ++f) {
    if (f->empty()) continue;
    if (!rest.empty()) rest += '/';
    rest += f->string();
  }
  return rest;
}

AppError uncommitted_changes_error(std::uint32_t count) {
  return AppError::conflict(fmt::format(
      "Your checkout has {} uncommitted change{}. Worktrees start from the last commit (HEAD); your changes stay "
      "in your checkout and are not seen by the agents. Confirm to go on; ZOLTMIRVA never stashes or commits them "
      "for you.",
      count, count == 1 ? "" : "s"));
}

// A folder that cannot host worktrees is a normal answer with `unavailable` set and the later
// fields left at their defaults; an error means that git could not be asked. Callers must test
// `unavailable` before they use `head`.
Result<WorktreeCheck> worktree_repo_check(const std::string& folder) {
  WorktreeCheck check;
  check.folder = base::lossy_utf8(folder);
  const auto top = TRY(git_toplevel(folder));
  if (!top) {
    check.unavailable = "the folder is not a git repository";
    return check;
  }
  const std::string& root = *top;
  check.repoRoot = base::lossy_utf8(root);
  // On a branch without commits HEAD names nothing and this exits with a failure. It is run with
  // run_git so that the exit status can be read as an answer instead of ending the check as an
  // error.
  const GitRun head_run = TRY(run_git(root, {"rev-parse", "--verify", "--quiet", "HEAD"}));
  if (!head_run.status.success()) {
    check.unavailable = "the repository has no commits yet (worktrees start from the last commit)";
    return check;
  }
  const std::string abbrev = trimmed(TRY(git_output(root, {"rev-parse", "--abbrev-ref", "HEAD"})));
  // git prints the literal word "HEAD" when no branch is checked out, so a detached checkout
  // leaves `branch` empty.
  if (abbrev != "HEAD") check.branch = abbrev;
  check.head = trimmed(TRY(git_output(root, {"rev-parse", "HEAD"})));
  const GitStatus status = TRY(read_git_status(root));
  check.uncommittedCount = static_cast<std::uint32_t>(status.files.size());
  // The count covers all changed files, the list only the first 20: with 57 changes,
  // uncommittedCount is 57 and uncommitted holds 20 paths.
  for (std::size_t i = 0; i < status.files.size() && i < 20; ++i) {
    check.uncommitted.push_back(base::lossy_utf8(repo_relative_path(root, status.files[i].path)));
  }
  return check;
}

// Builds the record only; the caller has to insert it. The check must have passed, since a missing
// root or head turns into an empty string here.
WorktreeMission worktree_mission_new(const WorktreeCheck& check, const std::optional<std::string>& objective) {
  WorktreeMission mission;
  mission.id = "m" + short_id();
  mission.repoRoot = check.repoRoot.value_or("");
  mission.baseCommit = check.head.value_or("");
  mission.baseBranch = check.branch;
  if (objective) {
    const std::string_view text = base::trim_unicode_white_space(*objective);
    std::string cut;
    std::size_t count = 0;
    for (const auto& point : base::code_points(text)) {
      // Cuts after 2000 code points by copying whole ones, so no multi-byte character is split. An
      // objective of nothing but white space leaves the field unset.
      if (count++ == 2000) break;
      cut += point.bytes;
    }
    if (!cut.empty()) mission.objective = std::move(cut);
  }
  mission.reviewBranch = review_branch_name(mission.id);
  mission.createdMs = mission.updatedMs = base::now_ms_clamped();
  return mission;
}

// Validates the owner and the checkout, finds or creates the mission, lets git make the branch and
// folder, and stores the row last. The database lock is taken in short scopes and is not held
// while git runs, so a slow checkout does not block other users of the connection.
Result<Worktree> worktree_add(store::Database& db, const WorktreeRequest& request) {
  const std::string owner = TRY(checked_owner(request.owner));
  const WorktreeCheck check = TRY(worktree_repo_check(request.folder));
  if (check.unavailable) {
    return std::unexpected(
        AppError::invalid_input("one worktree per agent is not possible here: " + *check.unavailable));
  }
  if (check.uncommittedCount != 0 && !request.allowUncommitted) {
    return std::unexpected(uncommitted_changes_error(check.uncommittedCount));
  }
  const std::string root = *check.repoRoot;
  WorktreeMission mission;
  {
    auto conn = db.lock();
    if (request.missionId) {
      TRY(check_worktree_id(*request.missionId));
      mission = TRY(worktree_mission_get(*conn, *request.missionId));
      // An existing mission is tied to its repository: its base commit and review branch mean
      // nothing in another one. path_key makes the comparison ignore trailing slashes.
      if (path_key(mission.repoRoot) != path_key(root)) {
        return std::unexpected(
            AppError::invalid_input(fmt::format("mission {} belongs to another repository", mission.id)));
      }
    } else {
      mission = worktree_mission_new(check, request.objective);
      TRY(worktree_mission_insert(*conn, mission));
    }
  }
  std::string id;
  // Short ids have only 32 random bits, so a taken one is possible and another is drawn. Rows of
  // removed worktrees are still found by this lookup, which keeps their ids from being used again.
  while (true) {
    id = short_id();
    auto conn = db.lock();
    if (!worktree_get(*conn, id)) break;
  }
  const std::string branch = agent_branch(mission.id, owner, id);
  const std::filesystem::path group = std::filesystem::path(request.data_dir) / "worktrees" / repo_id(root);
  std::error_code error;
  std::filesystem::create_directories(group, error);
  if (error) return std::unexpected(errno_error_for_path(error.value(), group.string()));
  const std::string folder = (group / id).string();
  // The mission's base is used, not the current HEAD, so agents that join an existing mission
  // later start from the same commit as the first even if the user has committed since.
  std::string base = mission.baseCommit;
  if (request.startCommit) {
    const std::string& start = *request.startCommit;
    const bool exists = git_commit_exists(root, start);
    // Existence is tested first so that an unknown commit gets this message and not an error from
    // the ancestor query. Descending from the mission's base keeps that base a common ancestor of
    // the mission's worktrees.
    if (!exists || !TRY(git_is_ancestor(root, mission.baseCommit, start))) {
      return std::unexpected(AppError::invalid_input(start + " is not a commit built on the mission's base"));
    }
    base = start;
  }
  TRY(git_output(root, {"worktree", "add", "--quiet", "-b", branch, folder, base}));
  std::error_code canonical_error;
  const auto canonical = std::filesystem::canonical(folder, canonical_error);
  Worktree row;
  row.id = id;
  row.repoRoot = root;
  // Stores the folder with symbolic links resolved; if that fails, the path handed to git is kept.
  row.path = canonical_error ? folder : canonical.string();
  row.branch = branch;
  row.baseCommit = base;
  row.owner = owner;
  row.missionId = mission.id;
  row.state = "active";
  row.createdMs = row.updatedMs = base::now_ms_clamped();
  // The lambda ends the lock's scope before the result is looked at, so the undo below runs git
  // without holding the database.
  Result<std::int64_t> stored = [&] {
    auto conn = db.lock();
    return worktree_insert(*conn, row);
  }();
  if (!stored) {
    // A worktree without its row would be one the program never touches again: take it back out.
    undo_worktree_add(root, folder, branch);
    return std::unexpected(stored.error());
  }
  return row;
}

Result<OwnedWorktree> worktree_require_owned(store::Database& db, const std::string& id) {
  // An empty function tests false in the overload below, so no callback is made.
  return worktree_require_owned(db, id, {});
}

// Proves ownership by matching the row against git's own worktree list: the folder must be listed
// and must be on the branch recorded at creation. If either differs the answer is a conflict, so
// callers do not change a folder that the user has replaced or switched to another branch.
Result<OwnedWorktree> worktree_require_owned(store::Database& db, const std::string& id,
                                             const std::function<void(const Worktree&)>& meanwhile) {
  TRY(check_worktree_id(id));
  // The row is copied out inside the lambda so that the lock is released before the callback and
  // git run.
  Worktree row = TRY([&] {
    auto conn = db.lock();
    return worktree_get(*conn, id);
  }());
  if (row.state != "active") return std::unexpected(AppError::conflict(fmt::format("worktree {} was removed", id)));
  // Ownership is not proven yet at this point, and the check may still fail after the callback has
  // run, so the callback must only start work that reads.
  if (meanwhile) meanwhile(row);
  const auto entries = TRY(git_worktree_list(row.repoRoot));
  for (const auto& entry : entries) {
    if (!same_folder(entry.path, row.path)) continue;
    // A detached checkout has no branch and so fails this test too. The folder was found, so the
    // search ends here either way.
    if (entry.branch && *entry.branch == row.branch) return OwnedWorktree{row, row.repoRoot};
    return std::unexpected(AppError::conflict(
        fmt::format("{} is not the worktree ZOLTMIRVA created: it is on {} instead of {}; it is left alone", row.path,
                    branch_text(entry.branch), row.branch)));
  }
  return std::unexpected(
      AppError::conflict(fmt::format("{} is no longer a worktree of {}; it is left alone", row.path, row.repoRoot)));
}

// Reads NUL-separated records: a status piece, then one path, or two for renames and copies with
// the old path first. "R100", "old.txt", "new.txt" gives status 'R', origPath "old.txt" and path
// "new.txt"; the similarity score is dropped. A record cut off at the end is left out.
std::vector<ChangedFile> parse_name_status(std::string_view output) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    // Empty pieces are skipped, which also makes the front() call on the status piece below valid.
    if (end > start) pieces.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  std::vector<ChangedFile> files;
  std::size_t i = 0;
  while (i < pieces.size()) {
    const char status = pieces[i++].front();
    ChangedFile file;
    file.status = status;
    if (status == 'R' || status == 'C') {
      if (i + 1 >= pieces.size()) break;
      file.origPath = std::string(pieces[i++]);
    }
    if (i >= pieces.size()) break;
    file.path = std::string(pieces[i++]);
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<std::string> diff_name_status_args(const std::string& from, const std::string& to) {
  // With -z git writes paths unquoted and ends each with a NUL, which parse_name_status relies on;
  // -M turns on rename detection and so the two-path records.
  return {"diff", "--name-status", "-M", "-z", from, to};
}

// Takes the whole Result so that a run that never started passes its error on. A run that failed
// reports git's own message, or the exit status when git printed nothing.
Result<std::vector<ChangedFile>> name_status_of(Result<GitRun> result) {
  const GitRun run = TRY(std::move(result));
  if (!run.status.success()) {
    const std::string err(detail::trim_unicode(base::lossy_utf8(run.stderr_bytes)));
    return std::unexpected(AppError::git(err.empty() ? "git exited with " + exit_status_text(run.status) : err));
  }
  // Paths are kept as git wrote them, byte for byte; the JSON writer replaces what is not UTF-8.
  return parse_name_status(run.stdout_bytes);
}

Result<std::vector<ChangedFile>> git_diff_name_status(const std::string& folder, const std::string& from,
                                                      const std::string& to) {
  return name_status_of(run_git(folder, diff_name_status_args(from, to)));
}

}  // namespace zolt::git
