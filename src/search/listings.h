// Flat lists of the workspace's files (quick open) and of its folders near the top (pickers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_text.h"
#include "base/result.h"

namespace zolt::search {

inline constexpr std::size_t kFolderListLimit = 5000;
inline constexpr std::size_t kFolderListDepth = 3;
inline constexpr std::uint64_t kFileListDefaultLimit = 50'000;
inline constexpr std::uint64_t kFileListMaxLimit = 500'000;

struct PathListing {
  std::vector<std::string> paths;
  bool truncated = false;
};

// The folders of every root down to three levels, without hidden and dependency folders.
Result<PathListing> list_workspace_folders(const std::vector<std::string>& roots, std::size_t limit = kFolderListLimit);

// The regular files of every root, in walk order, at most `limit`.
Result<PathListing> list_workspace_files(const std::vector<std::string>& roots, std::uint64_t limit);

// The folder list's entry filter: false drops the entry (and, for a folder, everything below it).
bool skip_listing_dir(std::string_view name, std::size_t depth);

// The limit `fs_list_files` uses for the caller's value.
std::uint64_t effective_file_limit(std::optional<std::uint64_t> requested);

Json folder_listing_json(const PathListing& listing);
Json file_listing_json(const PathListing& listing);
// The same answer written straight out as text (100,000 paths are several megabytes).
base::JsonText file_listing_json_text(const PathListing& listing);

// The file list in a form a page can index without one object per file: for each root, the paths
// below it in walk order joined by NUL, the one byte no file name can hold. Same files, same order,
// same limit as `list_workspace_files`.
struct NameListing {
  std::vector<std::string> roots;
  std::vector<std::string> names;  // one text per root
  bool truncated = false;
};

Result<NameListing> list_workspace_file_names(const std::vector<std::string>& roots, std::uint64_t limit);

// {"roots": [root, ...], "names": [text, ...], "truncated": bool}
base::JsonText file_names_json_text(const NameListing& listing);

}  // namespace zolt::search
