// Small questions asked of git about one repository, each answered as a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace zolt::git {

// One worktree as `git worktree list --porcelain` names it.
struct GitWorktreeEntry {
  std::string path;
  std::optional<std::string> branch;  // without "refs/heads/"; none for a detached worktree
  bool prunable = false;
  std::optional<std::string> lockReason;  // set when locked ("" without a reason); "initializing" while git adds it

  bool operator==(const GitWorktreeEntry&) const = default;
};

// The repository's top-level folder (canonical when it can be made so), looked up from the nearest
// existing folder at or above `folder`; none outside any repository.
Result<std::optional<std::string>> git_toplevel(const std::string& folder);

// Like git_toplevel, but no repository is the Git error "{folder} is not inside a git repository".
Result<std::string> require_toplevel(const std::string& folder);

// The remote to use: the current branch's upstream remote, else "origin" when it exists, else the
// first remote; none without remotes.
Result<std::optional<std::string>> git_upstream(const std::string& folder);

// The URL of git_upstream's remote; none when there is no remote or its URL cannot be read.
Result<std::optional<std::string>> git_remote_url(const std::string& folder);

// The worktrees git knows, in git's order.
Result<std::vector<GitWorktreeEntry>> git_worktree_list(const std::string& folder);

// Reads the porcelain output of `git worktree list`.
std::vector<GitWorktreeEntry> parse_worktree_list(std::string_view text);

// True when `revision` names a commit; every failure answers false.
bool git_commit_exists(const std::string& folder, const std::string& revision);

// Whether `ancestor` is an ancestor of `commit` (a commit is its own ancestor).
Result<bool> git_is_ancestor(const std::string& folder, const std::string& ancestor, const std::string& commit);

// The paths relative to `root`, compared component by component, as text with "/" separators; the root
// itself gives the empty text. The Git error "{path} is not inside repository {root}" for the first path
// outside. The bytes of each name are kept: a "\" is an ordinary character of a Linux file name.
Result<std::vector<std::string>> repo_relative_paths(const std::string& root, const std::vector<std::string>& paths);

// One ":(literal)" pathspec per path ("." for the root itself), so that git matches names exactly.
Result<std::vector<std::string>> literal_pathspecs(const std::string& root, const std::vector<std::string>& paths);

// The text of one index stage (1 base, 2 current, 3 incoming) of a file; none when the file has no such
// stage or its content is not text.
Result<std::optional<std::string>> git_show_stage(const std::string& folder, const std::string& path, int stage);

// Removes a worktree; a folder that is no worktree any more counts as removed.
Result<void> git_worktree_remove_force(const std::string& root, const std::string& worktree_path);

}  // namespace zolt::git
