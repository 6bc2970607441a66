/*
 * Picks the folder an agent starts in. A worktree id takes precedence and is checked against the
 * database, the file system and git before its folder is used; next comes a teammate's folder
 * inside the open workspace, and last the requested directory. A teammate's folder combined with a
 * worktree is looked up inside that worktree.
 */
#include "agent_launch/launch_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "agent_launch/launch_checks.h"
#include "base/real_path.h"
#include "base/unicode.h"
#include "git/queries.h"
#include "git/worktree_records.h"
#include "store/database.h"
#include "workspace/path_confinement.h"

namespace zolt::agent_launch {

namespace {

// stat follows symbolic links, so a link to a directory counts as one.
bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string canonical_or_same(const std::string& path) {
  auto real = base::real_path(path);
  return real ? *real : path;
}

// The worktree's folder, after proving from git itself that the row still describes it: a worktree that
// was removed, moved to another repository or switched to another branch is not the one the program
// made, and an agent must not be started in whatever now sits there.
Result<std::string> worktree_folder(AppState& state, const std::string& id) {
  TRY(git::check_worktree_id(id));
  const auto roots = TRY(require_workspace_roots(state));
  git::Worktree row;
  {
    // The block ends the database lock before git runs; holding it longer would make other users
    // of the database wait for a child process.
    auto connection = state.db->lock();
    row = TRY(git::worktree_get(*connection, id));
  }
  if (row.state != "active") return std::unexpected(AppError::conflict(fmt::format("worktree {} was removed", id)));
  const auto repo = TRY(git::git_toplevel(roots.front()));
  if (!repo) return std::unexpected(not_a_repository_error());
  // The git path goes through lossy_utf8 because the row holds text; a raw path with invalid bytes
  // would not equal it.
  if (base::lossy_utf8(*repo) != row.repoRoot) {
    return std::unexpected(AppError::outside_workspace(fmt::format("worktree {} belongs to another repository", id)));
  }
  // Tested apart from git's list, since git goes on listing a worktree whose folder was deleted
  // until it is pruned.
  if (!is_directory(row.path)) {
    return std::unexpected(AppError::not_found(fmt::format("the worktree folder {} is gone", row.path)));
  }
  const auto listed = TRY(git::git_worktree_list(*repo));
  const std::string folder = TRY(base::real_path(row.path));
  if (!worktree_listed(listed, base::lossy_utf8(folder), row.branch)) {
    return std::unexpected(
        AppError::conflict(fmt::format("{} is no longer the worktree ZOLTMIRVA created on {}", row.path, row.branch)));
  }
  // A workspace opened on a sub-folder of the repository goes on in the same sub-folder of the worktree.
  const std::string& root = roots.front();
  // With the repository at /repo and the workspace at /repo/app, relative is "app" and the agent
  // starts in the worktree's app folder. A repository at "/" has no further separator to skip,
  // hence the 1. Equal paths are excluded first, as they leave nothing to append.
  if (root != *repo && workspace::path_is_within(root, *repo)) {
    const std::string relative = root.substr(repo->size() == 1 ? 1 : repo->size() + 1);
    const std::string below = folder + "/" + relative;
    // The worktree's branch may lack this sub-folder; the launch then uses the worktree's top
    // folder.
    if (is_directory(below)) return canonical_or_same(below);
  }
  return folder;
}

// The path is resolved before the containment test, so ".." and symbolic links are judged by where
// they lead. The base must be canonical already, as worktree_folder returns it.
Result<std::string> teammate_folder_in_worktree(const composer::Teammate& teammate, const std::string& base) {
  auto real = base::real_path(base + "/" + teammate.folder);
  if (!real) return std::unexpected(teammate_worktree_folder_error(teammate.name, teammate.folder));
  if (!workspace::path_is_within(*real, base)) return std::unexpected(AppError::outside_workspace(teammate.folder));
  return *real;
}

}  // namespace

Result<std::string> launch_working_folder(AppState& state, const std::optional<composer::Teammate>& teammate,
                                          const std::optional<std::string>& worktree_id,
                                          const std::optional<std::string>& cwd) {
  const bool has_folder = teammate && !teammate->folder.empty();
  if (worktree_id) {
    const std::string folder = TRY(worktree_folder(state, *worktree_id));
    if (!has_folder) return folder;
    return teammate_folder_in_worktree(*teammate, folder);
  }
  const auto roots = workspace_roots(state);
  // Without an open workspace a teammate's folder has nothing to be relative to, so the requested
  // directory decides.
  if (has_folder && roots) {
    auto resolved = workspace::resolve_in_workspace(*roots, roots->front() + "/" + teammate->folder);
    if (!resolved) return std::unexpected(teammate_folder_error(teammate->name, teammate->folder, resolved.error()));
    return resolved;
  }
  return workspace::resolve_working_dir(state, cwd);
}

}  // namespace zolt::agent_launch
