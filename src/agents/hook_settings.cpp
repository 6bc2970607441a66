#include "agents/hook_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/unicode.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"

namespace zolt::agents {

namespace {

constexpr std::string_view kFilePrefix = "claude-hooks-";
constexpr std::string_view kFileSuffix = ".json";
// Far above the few kilobytes the file holds; anything larger is not ours and gets rewritten.
constexpr std::uint64_t kSettingsReadCap = 256 * 1024;

SortedJson hook_entry(std::uint16_t port, std::string_view event) {
  SortedJson hook = SortedJson::object();
  hook["allowedEnvVars"] = SortedJson::array({std::string(kHookTokenVariable)});
  hook["headers"] = SortedJson{{"Authorization", fmt::format("Bearer ${}", kHookTokenVariable)}};
  hook["timeout"] = 2;
  hook["type"] = "http";
  hook["url"] = fmt::format("http://127.0.0.1:{}/hook/{}", port, event);
  SortedJson group = SortedJson::object();
  group["hooks"] = SortedJson::array({hook});
  return SortedJson::array({group});
}

bool has_file_bytes(const std::string& path, std::string_view content) {
  auto existing = base::read_untrusted_file(path, kSettingsReadCap);
  return existing && *existing == content;
}

}  // namespace

std::string hooks_settings_folder(const std::string& data_dir) { return data_dir + "/hooks"; }

std::string hooks_settings_file_name(std::uint16_t port) {
  return fmt::format("{}{}{}", kFilePrefix, port, kFileSuffix);
}

std::string hooks_settings_content(std::uint16_t port) {
  SortedJson events = SortedJson::object();
  for (const auto event : kHookEventNames) events[std::string(event)] = hook_entry(port, event);
  return SortedJson{{"hooks", events}}.dump(2);
}

std::optional<std::string> ensure_hooks_settings_file(const std::string& data_dir, std::uint16_t port) {
  const std::string folder = hooks_settings_folder(data_dir);
  const std::string path = folder + "/" + hooks_settings_file_name(port);
  const std::string content = hooks_settings_content(port);
  if (has_file_bytes(path, content)) return path;

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  // Launches running at once write the same bytes; each uses its own temporary name, and the rename
  // means an agent starting meanwhile never reads a half-written file.
  const base::AtomicWriteOptions options{.mode = 0644,
                                         .temp_path = fmt::format("{}.{}.tmp", path, base::random_hex(8))};
  if (!base::write_file_atomically(path, content, options)) return std::nullopt;
  return path;
}

void sweep_stale_hooks_settings(const std::string& data_dir, std::uint16_t own_port, std::int64_t max_age_s) {
  const std::string folder = hooks_settings_folder(data_dir);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  const std::string own_name = hooks_settings_file_name(own_port);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = base::lossy_utf8(entry->d_name);
    if (!name.starts_with(kFilePrefix) || !name.ends_with(kFileSuffix) || name == own_name) continue;
    struct stat info{};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Older means strictly more than the limit: exactly the limit with no fraction stays.
    const std::int64_t whole = static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(info.st_mtim.tv_sec);
    const bool older = whole > max_age_s || (whole == max_age_s && now.tv_nsec > info.st_mtim.tv_nsec);
    if (!older) continue;
    (void)::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace zolt::agents
