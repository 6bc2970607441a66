// The entries of one folder for the file tree, sorted folders first and by case-blind name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::workspace {

struct DirEntryInfo {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool is_symlink = false;
  // The name on disk is not valid UTF-8: `name` and `path` show it with U+FFFD and cannot reach it.
  bool lossy_name = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
};

// Lists `folder` (a canonical path), leaving out ".git" and entries that cannot be read; links are
// described by what they point at, a dangling one as an empty file.
Result<std::vector<DirEntryInfo>> list_dir(const std::string& folder);

// The same listing of a folder already open (O_RDONLY | O_DIRECTORY) as `fd`, named `folder`.
Result<std::vector<DirEntryInfo>> list_dir_fd(int fd, const std::string& folder);

Json dir_entries_json(const std::vector<DirEntryInfo>& entries);

}  // namespace zolt::workspace
