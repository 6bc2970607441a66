// The status of a repository read from git's machine-readable porcelain v2 output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::git {

// One changed, unmerged or untracked file.
struct StatusFile {
  std::string path;                     // absolute: the repository root joined with git's path
  std::optional<std::string> origPath;  // where a moved or copied file came from
  char index = '.';
  char worktree = '.';
  bool untracked = false;
  bool conflicted = false;

  bool operator==(const StatusFile&) const = default;
};

struct GitStatus {
  std::optional<std::string> repoRoot;
  std::optional<std::string> branch;
  bool detached = false;
  std::optional<std::string> headOid;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<StatusFile> files;
};

// The root joined with a repository-relative path (an absolute second path replaces the root), as
// text with invalid UTF-8 replaced.
std::string repo_path_text(std::string_view root, std::string_view relative);

// Reads the output of `git status --porcelain=v2 --branch -z` of the repository at `root` into `status`.
void parse_status_output(std::string_view output, std::string_view root, GitStatus& status);

// The status of the repository holding `folder`; the empty status (no repoRoot) outside any repository.
Result<GitStatus> read_git_status(const std::string& folder);

// The JSON array of the files, each object with its keys in declaration order.
Json status_entries_json(const std::vector<StatusFile>& files);

// The JSON object of a status, keys in declaration order.
Json git_status_json(const GitStatus& status);

}  // namespace zolt::git
