#include "agents/hook_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/stale_files.h"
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

SortedJson folders_permissions(const std::vector<std::string>& folders) {
  SortedJson list = SortedJson::array();
  for (const auto& folder : folders) list.push_back(base::lossy_utf8(folder));
  return SortedJson{{"additionalDirectories", list}};
}

bool has_file_bytes(const std::string& path, std::string_view content) {
  auto existing = base::read_untrusted_file(path, kSettingsReadCap);
  return existing && *existing == content;
}

}  // namespace

std::string hooks_settings_folder(const std::string& data_dir) {
  return data_dir + "/hooks";
}

std::string hooks_settings_file_name(std::uint16_t port) {
  return fmt::format("{}{}{}", kFilePrefix, port, kFileSuffix);
}

std::string hooks_settings_content(std::uint16_t port, const std::vector<std::string>& readable_folders) {
  SortedJson events = SortedJson::object();
  for (const auto event : kHookEventNames) events[std::string(event)] = hook_entry(port, event);
  SortedJson settings{{"hooks", events}};
  if (!readable_folders.empty()) settings["permissions"] = folders_permissions(readable_folders);
  return settings.dump(2);
}

std::string folders_settings_json(const std::vector<std::string>& readable_folders) {
  return SortedJson{{"permissions", folders_permissions(readable_folders)}}.dump();
}

std::optional<std::string> ensure_hooks_settings_file(const std::string& data_dir, std::uint16_t port,
                                                      const std::vector<std::string>& readable_folders) {
  const std::string folder = hooks_settings_folder(data_dir);
  const std::string path = folder + "/" + hooks_settings_file_name(port);
  const std::string content = hooks_settings_content(port, readable_folders);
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
  base::remove_stale_files(hooks_settings_folder(data_dir), kFilePrefix, kFileSuffix,
                           hooks_settings_file_name(own_port), max_age_s);
}

}  // namespace zolt::agents
