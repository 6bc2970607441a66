// The entries of one folder for the file tree, sorted folders first and by case-blind name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_text.h"
#include "base/result.h"

namespace zolt::workspace {

struct DirEntryInfo {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool is_symlink = false;
  // The name on disk is not valid UTF-8: `name` and `path` show it with U+FFFD and cannot reach it.
  bool lossy_name = false;
  // What a "file" that is not a regular one is: "fifo", "socket" or "device"; empty otherwise.
  std::string special;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
};

// Lists `folder` (a canonical path), leaving out ".git" and entries that cannot be read; links are
// described by what they point at, a dangling one as an empty file.
Result<std::vector<DirEntryInfo>> list_dir(const std::string& folder);

// The same listing of a folder already open (O_RDONLY | O_DIRECTORY) as `fd`, named `folder`.
Result<std::vector<DirEntryInfo>> list_dir_fd(int fd, const std::string& folder);

// One entry of the folder open as `fd` (shown as `shown_folder`), described as its folder's listing
// describes it; nothing for ".git" and for an entry that cannot be read. `d_type` is what readdir
// said of it, DT_UNKNOWN when the caller only has the name.
std::optional<DirEntryInfo> describe_entry(int fd, const char* raw_name, unsigned char d_type,
                                           std::string_view shown_folder);

Json dir_entry_json(const DirEntryInfo& entry);
Json dir_entries_json(const std::vector<DirEntryInfo>& entries);
// The same answer written straight out as text, field for field as `dir_entries_json` writes it.
base::JsonText dir_entries_json_text(const std::vector<DirEntryInfo>& entries);

}  // namespace zolt::workspace
