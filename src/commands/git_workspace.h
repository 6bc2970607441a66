// What the source-control commands need of the open workspace: whether git may run in it, the
// confinement of the paths they are given, the trash and the audit log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/app_state.h"
#include "git/repository_programs.h"

namespace zolt::commands {

// How far the open workspace is trusted, as far as running git goes.
enum class GitTrust { Trusted, Undecided, Restricted };

// A repository that came with a downloaded folder can name programs that git starts on its own
// (file-system monitors, filters, hooks), so git runs only in a folder the user has trusted.
Result<void> require_git_trust(GitTrust trust);

// The git runs of one source-control command, on the command's thread. Git works in every folder, but
// the programs a repository's configuration names (hooks, filters, fsmonitor, text conversions,
// external diff, pager, editor, ssh, credential helpers, signing) run only where the open workspace and
// the top-level folder of every root's repository are trusted. They stay off until `decide` finds that
// so, and a repository the command meets later whose top is not trusted switches them off again.
class SourceControlRuns {
 public:
  Result<void> decide(AppState& state);
  // The repository top-level folder of `folder`; programs go off for the rest of the command unless
  // that top may run them.
  Result<std::string> toplevel(AppState& state, const std::string& folder);
  bool programs_off() const { return m_off.off(); }

 private:
  git::RepositoryProgramsOff m_off{true};
};

// The trust of the open workspace, as the installed trust source answers it.
GitTrust workspace_git_trust(AppState& state);

// Where the gate learns the workspace's trust: the folder trust of the open workspace unless tests
// install a source of their own (null puts the real one back).
using GitTrustSource = GitTrust (*)(AppState& state);
void set_git_trust_source(GitTrustSource source);

// The gate every source-control command passes before it runs git: the open workspace is trusted,
// and so is the top-level folder of the repository of every root. Git runs at that top with the
// repository's own configuration, hooks and filters, so a trusted subfolder of a repository the user
// restricted (or never decided about) must not open it.
Result<void> git_may_run(AppState& state);

// The repository top-level folder of `folder`, once that top may run git.
Result<std::string> trusted_toplevel(AppState& state, const std::string& folder);

// The gate of commands that run git in a repository named by a stored row (an agent worktree's or a
// mission's): the repository's top-level folder itself is trusted.
Result<void> git_may_run_in(AppState& state, const std::string& repo_root);

// Every path resolved in order; an entry that no longer exists is accepted by its clean path when that
// lies under a root, so that deleted tracked files can still be staged or restored.
Result<std::vector<std::string>> resolve_workspace_paths(const std::vector<std::string>& roots,
                                                         const std::vector<std::string>& paths);

// The folder a command on one repository runs git in: `repo_root` inside the workspace, else the
// workspace root whose repository's top-level folder is exactly that text (a workspace root that is a
// subfolder of a repository); otherwise the error of resolving `repo_root`.
Result<std::string> repo_root_for_command(const std::vector<std::string>& roots, const std::string& repo_root);

// Records one audit row of a source-control command; failures are dropped.
void record_git_audit(AppState& state, std::string_view action, std::optional<std::string> target,
                      std::optional<std::string> detail);

}  // namespace zolt::commands
