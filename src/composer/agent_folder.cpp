/*
 * Picks the folder for a session by trying its most recently updated active worktree, then the
 * workspace's first root, then the terminal's folder.
 */
#include "composer/agent_folder.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/app_state.h"
#include "git/worktree.h"
#include "git/worktree_records.h"
#include "store/database.h"

namespace zolt::composer {

namespace {

// Follows symbolic links, so a link to a directory counts; a path that cannot be examined counts
// as no directory.
bool is_agent_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string agent_folder(AppState& state, std::uint32_t session_id, const std::string& terminal_cwd) {
  if (state.db) {
    auto conn = state.db->lock();
    auto statement = conn->prepare(
        fmt::format("SELECT {} FROM worktrees WHERE session_id = ?1 AND state = 'active' ORDER BY updated_ms DESC "
                    "LIMIT 1",
                    git::kWorktreeColumns));
    if (statement && statement->bind(1, static_cast<std::int64_t>(session_id))) {
      // A failing look-up is no error: the agent's folder falls back to the workspace.
      const auto row = git::worktree_query_one(*statement);
      // Only the newest row is tried: if its directory is gone, older active worktrees are not
      // considered and the workspace root is next.
      if (row && *row && is_agent_directory((*row)->path)) return (*row)->path;
    }
  }
  if (const auto roots = workspace_roots(state); roots && !roots->empty()) return roots->front();
  return terminal_cwd;
}

}  // namespace zolt::composer
