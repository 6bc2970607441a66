/*
 * Runs git's merge-tree and commit-tree and turns their output into values. A merge yields a tree
 * id even when paths conflict, and that id can be handed to git_commit_tree to become a commit. No
 * ref moves here, so a new commit stays unreachable until the caller points a ref at it.
 */
#include "git/worktree_plumbing.h"

#include "base/unicode.h"
#include "git/detail/text.h"
#include "git/runner.h"

namespace zolt::git {

// The first non-empty line is the tree id, and with `conflicted` the remaining ones are paths: an
// id, "a.txt" and "b.txt" give that tree and two conflicts. Empty output leaves the tree empty,
// which git_merge_tree uses to tell a failure from a conflict.
MergeTreeOutcome parse_merge_tree_output(std::string_view output, bool conflicted) {
  MergeTreeOutcome outcome;
  bool first = true;
  for (const std::string_view raw : detail::split_lines(output)) {
    const std::string_view line = detail::trim_unicode(raw);
    if (line.empty()) continue;
    if (first) {
      outcome.tree = std::string(line);
      first = false;
      if (!conflicted) break;
      continue;
    }
    outcome.conflicts.emplace_back(line);
  }
  return outcome;
}

Result<MergeTreeOutcome> git_merge_tree(const std::string& folder, const std::string& ours, const std::string& theirs) {
  const GitRun run = TRY(run_git(folder, {"merge-tree", "--write-tree", "--name-only", "--no-messages", ours, theirs}));
  const std::string output = base::lossy_utf8(run.stdout_bytes);
  if (run.status.code == 0) return parse_merge_tree_output(output, false);
  const std::string err(detail::trim_unicode(base::lossy_utf8(run.stderr_bytes)));
  if (run.status.code == 1) {
    MergeTreeOutcome outcome = parse_merge_tree_output(output, true);
    // git also exits with 1 when it cannot merge at all (an unknown revision); then it wrote no tree.
    if (!outcome.tree.empty()) return outcome;
    return std::unexpected(AppError::git(err.empty() ? "git merge-tree wrote no tree" : err));
  }
  if (err.find("unknown option") != std::string::npos || err.find("usage:") != std::string::npos) {
    return std::unexpected(AppError::git("conflict checks need git 2.38 or newer (git merge-tree --write-tree)"));
  }
  return std::unexpected(AppError::git(err));
}

Result<std::string> git_commit_tree(const std::string& folder, const std::string& tree,
                                    const std::vector<std::string>& parents, const std::string& message) {
  std::vector<std::string> args = {"commit-tree", tree, "-m", message};
  // Parent order is kept because git treats the first parent as the main line.
  for (const auto& parent : parents) {
    args.push_back("-p");
    args.push_back(parent);
  }
  // Set through the environment, the identity overrides the user's configuration, and committing
  // also works where none is configured.
  const GitEnv env = {{"GIT_AUTHOR_NAME", std::string(kCommitName)},
                      {"GIT_AUTHOR_EMAIL", std::string(kCommitEmail)},
                      {"GIT_COMMITTER_NAME", std::string(kCommitName)},
                      {"GIT_COMMITTER_EMAIL", std::string(kCommitEmail)}};
  const std::string output = TRY(git_output(folder, args, env));
  return std::string(detail::trim_unicode(output));
}

}  // namespace zolt::git
