#include "commands/git_workspace.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "base/unicode.h"
#include "core/folder_trust.h"
#include "git/queries.h"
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

namespace {

bool folder_is_trusted(AppState& state, const std::string& folder) {
  if (!state.db) return false;
  auto connection = state.db->lock();
  const auto level = folder_trust(*connection, folder);
  return level && *level == TrustLevel::Trusted;
}

// Under the nearest-decision rule a repository top inside a workspace root takes the root's trust,
// which the workspace gate has already checked, unless a folder on the way up to that root has a
// decision of its own. Answers that nearer decision, or nothing when the root's holds.
std::optional<bool> decision_below_root(AppState& state, const std::string& top, const std::string& root) {
  if (!state.db) return std::nullopt;
  auto connection = state.db->lock();
  std::string current = top;
  while (current.size() > root.size()) {
    const auto row = workspace_trust_row(*connection, current);
    if (!row) return false;  // a decision that cannot be read opens nothing
    if (*row) return **row;
    current.resize(current.rfind('/'));
  }
  return std::nullopt;
}

// Git runs at the repository's top with that repository's configuration, hooks and filters, so the
// top's own trust decides. A top above every root (the workspace is a subfolder of a repository) needs a
// trusted decision of its own or above it. Answers the trust that refuses, or nothing.
std::optional<GitTrust> top_refusal(AppState& state, const std::string& top, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    if (top != root && root != "/" && !top.starts_with(root + "/")) continue;
    const auto nearer = decision_below_root(state, top, root);
    if (!nearer || *nearer) return std::nullopt;
    return GitTrust::Restricted;
  }
  if (folder_is_trusted(state, top)) return std::nullopt;
  return GitTrust::Undecided;
}

Result<void> top_may_run(AppState& state, const std::string& top, const std::vector<std::string>& roots) {
  if (const auto refusal = top_refusal(state, top, roots)) return require_git_trust(*refusal);
  return {};
}

}  // namespace

Result<void> git_may_run(AppState& state) {
  TRY(require_git_trust(workspace_git_trust(state)));
  const auto roots = workspace_roots(state).value_or(std::vector<std::string>{});
  for (const auto& root : roots) {
    // Asking git for the top level reads the repository's configuration but starts none of its programs.
    const auto top = TRY(git::git_toplevel(root));
    if (top) TRY(top_may_run(state, *top, roots));
  }
  return {};
}

Result<std::string> trusted_toplevel(AppState& state, const std::string& folder) {
  std::string top = TRY(git::require_toplevel(folder));
  TRY(top_may_run(state, top, workspace_roots(state).value_or(std::vector<std::string>{})));
  return top;
}

Result<void> SourceControlRuns::decide(AppState& state) {
  // The look-ups themselves run with the programs off.
  m_off.turn_off();
  if (workspace_git_trust(state) != GitTrust::Trusted) return {};
  const auto roots = workspace_roots(state).value_or(std::vector<std::string>{});
  for (const auto& root : roots) {
    const auto top = TRY(git::git_toplevel(root));
    if (top && top_refusal(state, *top, roots)) return {};
  }
  m_off.allow();
  return {};
}

Result<std::string> SourceControlRuns::toplevel(AppState& state, const std::string& folder) {
  std::string top = TRY(git::require_toplevel(folder));
  if (top_refusal(state, top, workspace_roots(state).value_or(std::vector<std::string>{}))) m_off.turn_off();
  return top;
}

Result<void> git_may_run_in(AppState& state, const std::string& repo_root) {
  if (folder_is_trusted(state, repo_root)) return {};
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

Result<std::string> repo_root_for_command(const std::vector<std::string>& roots, const std::string& repo_root) {
  auto resolved = workspace::resolve_in_workspace(roots, repo_root);
  if (resolved) return resolved;
  for (const auto& root : roots) {
    const auto top = git::git_toplevel(root);
    if (top && *top && base::lossy_utf8(**top) == repo_root) return root;
  }
  return std::unexpected(resolved.error());
}

void record_git_audit(AppState& state, std::string_view action, std::optional<std::string> target,
                      std::optional<std::string> detail) {
  if (!state.db) return;
  store::audit_record(*state.db, action, target ? std::optional<std::string_view>(*target) : std::nullopt,
                      detail ? std::optional<std::string_view>(*detail) : std::nullopt);
}

}  // namespace zolt::commands
