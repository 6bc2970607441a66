/*
 * Keeps the open workspace's roots behind a reader-writer lock, handing out copies so callers hold
 * no lock while using them, and reduces the roots' trust levels to one.
 */
#include "core/app_state.h"

#include <mutex>

#include "store/database.h"

namespace zolt {

std::optional<std::vector<std::string>> workspace_roots(const AppState& state) {
  std::shared_lock lock(state.workspace_lock);
  return state.workspace;
}

void set_open_workspace(AppState& state, std::optional<std::vector<std::string>> roots) {
  std::unique_lock lock(state.workspace_lock);
  state.workspace = std::move(roots);
}

Result<std::vector<std::string>> require_workspace_roots(const AppState& state) {
  auto roots = workspace_roots(state);
  if (!roots) return std::unexpected(AppError::no_workspace());
  return std::move(*roots);
}

TrustLevel open_workspace_trust(AppState& state) {
  const auto roots = workspace_roots(state);
  if (!roots || !state.db) return TrustLevel::Undecided;
  // The workspace lock is already released here, so this function never holds both locks.
  auto connection = state.db->lock();
  TrustLevel combined = TrustLevel::Trusted;
  for (const auto& root : *roots) {
    const auto level = folder_trust(*connection, root);
    // Returns at once, since undecided outranks restricted: Restricted then Undecided gives
    // Undecided, Restricted then Trusted gives Restricted.
    if (!level || *level == TrustLevel::Undecided) return TrustLevel::Undecided;
    if (*level == TrustLevel::Restricted) combined = TrustLevel::Restricted;
  }
  return combined;
}

}  // namespace zolt
