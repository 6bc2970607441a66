/*
 * Compares a worktree with git's own list and words the errors for folders that a launch cannot
 * use.
 */
#include "agent_launch/launch_checks.h"

#include <fmt/format.h>

#include "base/real_path.h"
#include "base/unicode.h"

namespace zolt::agent_launch {

AppError not_a_repository_error() {
  return AppError::invalid_input("the open folder is not a git repository");
}

// Path and branch must match in the same entry; entries without a branch, such as a detached
// checkout, never match. The caller must pass the path through lossy_utf8 too, since a path with
// invalid bytes would otherwise differ from its listed form.
bool worktree_listed(const std::vector<git::GitWorktreeEntry>& entries, std::string_view canonical_path,
                     std::string_view branch) {
  for (const auto& entry : entries) {
    if (!entry.branch || *entry.branch != branch) continue;
    const auto real = base::real_path(entry.path);
    // Two folders whose names differ only in letter case are two folders on Linux.
    if (base::lossy_utf8(real ? *real : entry.path) == canonical_path) return true;
  }
  return false;
}

// Only NotFound is reworded, so a refusal for leaving the workspace keeps its own kind and
// message.
AppError teammate_folder_error(std::string_view name, std::string_view folder, AppError error) {
  if (error.kind() != ErrorKind::NotFound) return error;
  return AppError::not_found(fmt::format("{}'s folder {} does not exist in this workspace", name, folder));
}

AppError teammate_worktree_folder_error(std::string_view name, std::string_view folder) {
  return AppError::not_found(fmt::format("{}'s folder {} does not exist in the worktree", name, folder));
}

}  // namespace zolt::agent_launch
