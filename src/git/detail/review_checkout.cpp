/*
 * Clears a review worktree and adds a new one through git commands run in the repository at root.
 * The take-down first looks the folder up in git's worktree list, refuses it if the branch
 * differs, then has git drop the registration and deletes whatever is left on disk. Neither
 * function takes review_lock itself, so callers must hold it across the calls.
 */
#include "git/detail/review_checkout.h"

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree_records.h"

namespace zolt::git::detail {

std::mutex& review_lock() {
  static std::mutex lock;
  return lock;
}

Result<void> take_down_review_worktree(const std::string& root, const std::string& folder, const std::string& branch) {
  const auto entries = TRY(git_worktree_list(root));
  const GitWorktreeEntry* found = nullptr;
  for (const auto& entry : entries) {
    if (same_folder(entry.path, folder)) {
      found = &entry;
      break;
    }
  }
  std::error_code error;
  if (found) {
    // Comes before the first removal, so a refused folder is untouched.
    if (!found->branch || *found->branch != branch) {
      return std::unexpected(AppError::conflict(
          fmt::format("{} is not the review worktree ZOLTMIRVA created (it is on {}); it is left alone", folder,
                      found->branch ? *found->branch : "a detached HEAD")));
    }
    // Twice forced: an add that was cut short leaves its worktree locked as "initializing".
    const std::vector<std::string> remove = {"worktree", "remove", "--force", "--force", folder};
    if (auto removed = git_output(root, remove); !removed) {
      // git refuses a folder that lost its .git file, yet lets go of one that is gone altogether.
      if (!found->prunable) return std::unexpected(removed.error());
      std::filesystem::remove_all(folder, error);
      if (error) return std::unexpected(errno_error_for_path(error.value(), folder));
      // A second failure is final and goes to the caller.
      TRY(git_output(root, remove));
    }
  }
  // symlink_status does not follow links, so a dangling link at this path still counts as present
  // and is removed.
  if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found) {
    // Without a list entry, git's answer that this is no working tree counts as success, and the
    // plain delete follows.
    if (!found) TRY(git_worktree_remove_force(root, folder));
    std::filesystem::remove_all(folder, error);
    if (error) return std::unexpected(errno_error_for_path(error.value(), folder));
  }
  return {};
}

Result<void> add_review_worktree(const std::string& root, const std::string& folder, const std::string& branch) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  if (error) return std::unexpected(errno_error_for_path(error.value(), folder));
  TRY(git_output(root, {"worktree", "add", "--quiet", folder, branch}));
  return {};
}

}  // namespace zolt::git::detail
