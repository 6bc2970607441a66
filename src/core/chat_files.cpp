#include "core/chat_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/private_files.h"
#include "base/remove_tree.h"
#include "base/unicode.h"

namespace zolt::core {

namespace {

constexpr std::int64_t kMaxAgeSeconds = 30LL * 24 * 60 * 60;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// More than 30 days: over 2,592,000 s, or exactly that with a fraction. A time in the future is not old.
bool older_than_limit(const timespec& now, const timespec& modified) {
  std::int64_t seconds = now.tv_sec - modified.tv_sec;
  long nanos = now.tv_nsec - modified.tv_nsec;
  if (nanos < 0) {
    --seconds;
    nanos += 1'000'000'000L;
  }
  if (seconds < 0) return false;
  return seconds > kMaxAgeSeconds || (seconds == kMaxAgeSeconds && nanos > 0);
}

}  // namespace

std::string chat_files_folder(const std::string& data_dir) {
  return data_dir + "/chats/files";
}

std::optional<std::string> chat_files_folder_for_agent(const std::string& data_dir, std::string_view agent_id) {
  if (agent_id != "claude") return std::nullopt;
  const std::string folder = chat_files_folder(data_dir);
  // The attachments are the user's own files: the chats folder and the store are private.
  base::make_folder_private(data_dir + "/chats");
  base::make_folder_private(folder);
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return folder;
}

std::vector<std::string> chat_add_dir_args(const std::string& data_dir, std::string_view agent_id) {
  const auto folder = chat_files_folder_for_agent(data_dir, agent_id);
  if (!folder) return {};
  return {"--add-dir=" + base::lossy_utf8(*folder)};
}

std::size_t prune_chat_files(const std::string& folder, std::optional<timespec> now) {
  timespec clock_now{};
  if (now) {
    clock_now = *now;
  } else {
    ::clock_gettime(CLOCK_REALTIME, &clock_now);
  }
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat own{};
    if (::lstat(path.c_str(), &own) != 0) continue;
    if (!older_than_limit(clock_now, own.st_mtim)) continue;
    // Whether it counts as a folder follows a link; what is removed never does.
    struct stat target{};
    if (::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) continue;
    if (base::remove_tree(path) == 0) ++removed;
  }
  return removed;
}

}  // namespace zolt::core
