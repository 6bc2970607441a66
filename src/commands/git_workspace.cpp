#include "commands/git_workspace.h"

#include <atomic>

#include "core/folder_trust.h"
#include "store/audit.h"
#include "workspace/path_confinement.h"

namespace zolt::commands {

Result<void> require_git_trust(GitTrust trust) {
  if (trust == GitTrust::Trusted) return {};
  return std::unexpected(AppError::conflict("trust this folder to use source control"));
}

namespace {

GitTrust open_workspace_git_trust(AppState& state) {
  switch (open_workspace_trust(state)) {
    case TrustLevel::Trusted: return GitTrust::Trusted;
    case TrustLevel::Restricted: return GitTrust::Restricted;
    case TrustLevel::Undecided: return GitTrust::Undecided;
  }
  return GitTrust::Undecided;
}

std::atomic<GitTrustSource> g_trust_source{&open_workspace_git_trust};

}  // namespace

void set_git_trust_source(GitTrustSource source) {
  g_trust_source.store(source ? source : &open_workspace_git_trust);
}

GitTrust workspace_git_trust(AppState& state) { return g_trust_source.load()(state); }

Result<void> git_may_run(AppState& state) { return require_git_trust(workspace_git_trust(state)); }

Result<void> git_may_run_in(AppState& state, const std::string& repo_root) {
  if (state.db) {
    auto connection = state.db->lock();
    const auto level = folder_trust(*connection, repo_root);
    if (level && *level == TrustLevel::Trusted) return {};
  }
  if (workspace_git_trust(state) == GitTrust::Trusted) {
    for (const auto& root : workspace_roots(state).value_or(std::vector<std::string>{})) {
      if (root == repo_root || root.starts_with(repo_root + "/")) return {};
    }
  }
  return require_git_trust(GitTrust::Undecided);
}

Result<std::vector<std::string>> resolve_workspace_paths(const std::vector<std::string>& roots,
                                                         const std::vector<std::string>& paths) {
  if (paths.empty()) return std::unexpected(AppError::invalid_input("no paths given"));
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const auto& path : paths) {
    auto entry = workspace::resolve_entry_in_workspace(roots, path);
    if (entry) {
      resolved.push_back(std::move(*entry));
      continue;
    }
    if (entry.error().kind() != ErrorKind::NotFound) return std::unexpected(entry.error());
    std::string clean = TRY(workspace::normalize_path(path));
    if (!workspace::containing_root(roots, clean)) return std::unexpected(AppError::outside_workspace(path));
    resolved.push_back(std::move(clean));
  }
  return resolved;
}

void record_git_audit(AppState& state, std::string_view action, std::optional<std::string> target,
                      std::optional<std::string> detail) {
  if (!state.db) return;
  store::audit_record(*state.db, action, target ? std::optional<std::string_view>(*target) : std::nullopt,
                      detail ? std::optional<std::string_view>(*detail) : std::nullopt);
}

}  // namespace zolt::commands
