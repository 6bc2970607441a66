// Merging and committing inside git's object store, never touching a checkout, an index or a ref.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::git {

// The identity of every commit the program writes itself.
inline constexpr std::string_view kCommitName = "ZOLTMIRVA";
inline constexpr std::string_view kCommitEmail = "zoltmirva@localhost";

// The outcome of a tree merge: the merged tree (written also with conflicts) and the conflicted paths.
struct MergeTreeOutcome {
  std::string tree;
  std::vector<std::string> conflicts;

  bool clean() const { return conflicts.empty(); }
};

// Merges two revisions in the object store with `git merge-tree --write-tree`.
Result<MergeTreeOutcome> git_merge_tree(const std::string& folder, const std::string& ours, const std::string& theirs);

// Reads merge-tree's output for its exit code; another code is no outcome.
MergeTreeOutcome parse_merge_tree_output(std::string_view output, bool conflicted);

// Makes a commit of `tree` with the parents in order under the program's identity; answers its id.
Result<std::string> git_commit_tree(const std::string& folder, const std::string& tree,
                                    const std::vector<std::string>& parents, const std::string& message);

}  // namespace zolt::git
