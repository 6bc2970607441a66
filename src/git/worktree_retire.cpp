// The end of agent worktrees: a removal that never throws away work no snapshot holds, a branch that is
// deleted only when it carries nothing of its own, and the pruning of rows whose folders vanished.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/code_points.h"
#include "base/join.h"
#include "base/unicode.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"

namespace zolt::git {

namespace {

// Retires agent worktrees by removing the git checkout, deciding the fate of its branch and then
// marking its row removed. Retiring starts from the row, matches it against git's own worktree
// list, and refuses if the folder or branch is no longer the recorded one. Without force, changed
// files are compared with the last snapshot before anything is deleted. Pruning is the bulk path
// for rows whose folder is gone, and it leaves branches alone. The store is locked only around
// single reads and writes, not while git runs. A separate check bounds verification requests.
bool retire_is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string retire_trimmed(const std::string& text) {
  return std::string(detail::trim_unicode(text));
}

// The changed files of a worktree that its snapshot does not hold.
Result<std::vector<std::string>> unsaved_files(const Worktree& row, const GitStatus& status) {
  std::vector<std::string> files;
  // With a usable snapshot, its tree is compared with a tree written from the folder as it is now.
  // If the snapshot holds edits to a.txt and b.txt and b.txt was edited again since, only b.txt is
  // returned.
  if (row.snapshotCommit && git_commit_exists(row.repoRoot, *row.snapshotCommit)) {
    const std::string snapshot_tree =
        retire_trimmed(TRY(git_output(row.repoRoot, {"rev-parse", *row.snapshotCommit + "^{tree}"})));
    const std::string current = TRY(worktree_current_tree(row.path));
    const std::string diff = TRY(git_output(row.repoRoot, {"diff", "--name-only", snapshot_tree, current}));
    for (const auto line : detail::split_lines(diff)) {
      const std::string_view name = detail::trim_unicode(line);
      if (!name.empty()) files.emplace_back(name);
    }
    return files;
  }
  // Without a snapshot commit that still exists, every file in the status counts as unsaved.
  for (const auto& file : status.files) files.push_back(base::lossy_utf8(repo_relative_path(row.path, file.path)));
  return files;
}

}  // namespace

Json remove_outcome_json(const RemoveOutcome& outcome) {
  Json out = Json::object();
  out["id"] = outcome.id;
  out["branchDeleted"] = outcome.branchDeleted;
  // A null here together with a false branchDeleted means that the branch did not exist when the
  // worktree was retired.
  out["branchKept"] = outcome.branchKept ? Json(*outcome.branchKept) : Json();
  return out;
}

Result<RemoveOutcome> worktree_retire(store::Database& db, const std::string& id, bool force) {
  TRY(check_worktree_id(id));
  const Worktree row = TRY([&] {
    auto conn = db.lock();
    return worktree_get(*conn, id);
  }());
  if (row.state != "active") {
    return std::unexpected(AppError::conflict(fmt::format("worktree {} was already removed", id)));
  }
  const auto entries = TRY(git_worktree_list(row.repoRoot));
  const GitWorktreeEntry* found = nullptr;
  for (const auto& entry : entries) {
    if (same_folder(entry.path, row.path)) {
      found = &entry;
      break;
    }
  }
  bool removed = false;
  if (!found) {
    // Git no longer lists this path, so a folder still there may hold anything and is not deleted.
    // With no folder, only leftover git records can remain.
    if (retire_is_directory(row.path)) {
      return std::unexpected(AppError::conflict(
          fmt::format("{} is no longer a worktree of {}; it is left alone", row.path, row.repoRoot)));
    }
    TRY(git_worktree_remove_force(row.repoRoot, row.path));
    removed = true;
  } else if (!found->branch || *found->branch != row.branch) {
    // A checkout switched to another branch, or to a detached HEAD, is refused even with force.
    return std::unexpected(AppError::conflict(
        fmt::format("{} is not the worktree ZOLTMIRVA created: it is on {} instead of {}; it is left alone", row.path,
                    found->branch ? *found->branch : "a detached HEAD", row.branch)));
  } else if (!retire_is_directory(row.path)) {
    // Git still lists the worktree but its folder is gone, so there are no files to check for
    // unsaved work.
    TRY(git_worktree_remove_force(row.repoRoot, row.path));
    removed = true;
  }
  if (!removed) {
    bool with_force = force;
    if (!force) {
      const GitStatus status = TRY(read_git_status(row.path));
      if (!status.files.empty()) {
        const std::vector<std::string> files = TRY(unsaved_files(row, status));
        if (!files.empty()) {
          const std::size_t n = files.size();
          const std::vector<std::string> first(
              files.begin(), files.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 3)));
          return std::unexpected(AppError::conflict(fmt::format(
              "{} has {} uncommitted change{} that no snapshot holds ({}); collect it first, or remove it anyway "
              "and lose {}",
              row.owner, n, n == 1 ? "" : "s", base::join(first, ", "), n == 1 ? "it" : "them")));
        }
        // Git refuses to remove a worktree with changes unless forced; here the snapshot already
        // holds them all.
        with_force = true;
      }
    }
    std::vector<std::string> args = {"worktree", "remove"};
    if (with_force) args.push_back("--force");
    args.push_back(row.path);
    TRY(git_output(row.repoRoot, args));
  }

  RemoveOutcome outcome{row.id, false, std::nullopt};
  // This runs after the removal because git will not delete a branch that a worktree has checked
  // out.
  const GitRun tip = TRY(run_git(row.repoRoot, {"rev-parse", "--verify", "--quiet", "refs/heads/" + row.branch}));
  if (tip.status.success()) {
    if (retire_trimmed(base::lossy_utf8(tip.stdout_bytes)) == row.baseCommit) {
      // The tip equals the base commit, so deleting the branch loses no commit; -D skips git's own
      // merged check.
      TRY(git_output(row.repoRoot, {"branch", "-D", row.branch}));
      outcome.branchDeleted = true;
    } else {
      const std::string count =
          retire_trimmed(TRY(git_output(row.repoRoot, {"rev-list", "--count", row.baseCommit + ".." + row.branch})));
      outcome.branchKept = fmt::format("{} has {} commit(s) of its own and is kept", row.branch, count);
    }
  }
  // The row changes last, so a failed git step leaves it active and the call can be repeated.
  auto conn = db.lock();
  TRY(worktree_set_removed(*conn, row.id));
  TRY(worktree_set_session(*conn, row.id));
  return outcome;
}

Result<std::uint32_t> worktree_prune_vanished(store::Database& db, const std::string& folder) {
  const auto top = TRY(git_toplevel(folder));
  if (!top) return 0u;
  const std::vector<Worktree> rows = TRY([&] {
    auto conn = db.lock();
    return worktrees_of_repo(*conn, base::lossy_utf8(*top));
  }());
  std::uint32_t count = 0;
  for (const auto& row : rows) {
    if (retire_is_directory(row.path)) continue;
    // An error here ends the run, but rows already marked removed stay so.
    TRY(git_worktree_remove_force(*top, row.path));
    auto conn = db.lock();
    TRY(worktree_set_removed(*conn, row.id));
    ++count;
  }
  return count;
}

Result<void> check_verify_request(const VerifyRequest& request) {
  const std::string_view command = base::trim_unicode_white_space(request.command);
  // The limit counts code points of the trimmed command, so 500 two-byte letters pass. A line
  // break at the end is trimmed away, while one inside is rejected as a control character.
  bool one_line = !command.empty() && base::code_point_count(command) <= 500;
  for (const auto& point : base::code_points(command)) {
    if (base::is_control_character(point.value)) one_line = false;
  }
  if (!one_line) {
    return std::unexpected(
        AppError::invalid_input("the verification command must be one line of at most 500 characters"));
  }
  if (request.maxRounds > 5) return std::unexpected(AppError::invalid_input("at most 5 correction rounds"));
  // Both bounds are inclusive: 10 and 3600 pass, 9 and 3601 do not.
  if (request.timeoutSecs < 10 || request.timeoutSecs > 3600) {
    return std::unexpected(AppError::invalid_input("the timeout must be between 10 s and 1 h"));
  }
  return {};
}

}  // namespace zolt::git
