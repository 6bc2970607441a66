// The user's most recently changed files in their own folders (Downloads, Desktop, Documents,
// Pictures, Videos, screenshots), newest first, read from metadata only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace zolt::chat {

struct UserFolder {
  std::string label;
  std::string path;
};

struct RecentFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string folder;
};

// The answer's size: 30 without a limit, taken as 1 to 200.
std::size_t recent_files_limit(std::optional<std::uint64_t> limit);

// "Label=path|Label=path" pairs; pieces without "=" are ignored.
std::vector<UserFolder> user_folders_from_env(std::string_view text);

// The (key, path) entries of a desktop user-dirs file, such as ("DOWNLOAD", "/home/me/Downloads").
std::vector<std::pair<std::string, std::string>> read_user_dirs(std::string_view text, const std::string& home);

// ZOLT_USER_FOLDERS when set, else the standard folders (moved where the user-dirs file says).
std::vector<UserFolder> user_folders();

// The regular files directly inside the folders, without hidden, temporary and partial ones, newest
// first, at most `limit`.
std::vector<RecentFile> recent_files_in(const std::vector<UserFolder>& folders, std::size_t limit);

Json recent_file_to_json(const RecentFile& file);

}  // namespace zolt::chat
