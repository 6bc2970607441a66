/*
 * Writes and removes JSON settings files, one per receiver port, in the "hooks" folder below the
 * data directory. ensure_hooks_settings_file builds the content and writes it only when the file
 * on disk differs. The port in the name ties a file to its receiver:
 * remove_unserved_hooks_settings reads it back and deletes files whose port refuses connections.
 * No state is kept in memory, so the folder is all that processes share.
 */
#include "agents/hook_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/stale_files.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"

namespace zolt::agents {

namespace {

constexpr std::string_view kFilePrefix = "claude-hooks-";
constexpr std::string_view kFileSuffix = ".json";
// Far above the few kilobytes the file holds; anything larger is not ours and gets rewritten.
constexpr std::uint64_t kSettingsReadCap = 256 * 1024;

// The header carries "$" and the variable's name instead of a token, so one file serves terminals
// with different tokens.
SortedJson hook_entry(std::uint16_t port, std::string_view event) {
  SortedJson hook = SortedJson::object();
  hook["allowedEnvVars"] = SortedJson::array({std::string(kHookTokenVariable)});
  // A braced list of pairs that start with a string becomes a JSON object; array() below makes
  // sure the lists stay lists.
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
  // Linux folder names can hold any bytes, and dump() throws on invalid UTF-8, so they are
  // converted first.
  for (const auto& folder : folders) list.push_back(base::lossy_utf8(folder));
  return SortedJson{{"additionalDirectories", list}};
}

// A file that cannot be read counts as different, which makes the caller write it anew.
bool has_file_bytes(const std::string& path, std::string_view content) {
  auto existing = base::read_untrusted_file(path, kSettingsReadCap);
  return existing && *existing == content;
}

// Whether a process listens on the loopback port: a connection there is answered at once either way.
bool port_served(std::uint16_t port) {
  const base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return true;  // cannot tell: keep the file
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  // Only a refused connection shows that nobody listens; after any other error the file is kept.
  return errno != ECONNREFUSED;
}

// Reverses hooks_settings_file_name: "claude-hooks-4567.json" gives 4567. Temporary files end in
// ".tmp" and do not match.
std::optional<std::uint16_t> port_of_file_name(std::string_view name) {
  if (!name.starts_with(kFilePrefix) || !name.ends_with(kFileSuffix)) return std::nullopt;
  // The subtraction cannot wrap: the prefix has no '.', so prefix and suffix never overlap in a
  // matching name.
  const std::string_view digits = name.substr(kFilePrefix.size(), name.size() - kFilePrefix.size() - kFileSuffix.size());
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // from_chars reports numbers above 65535 as an error and stops at the first non-digit, so the
  // `end` test refuses "45x".
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || port == 0) return std::nullopt;
  return port;
}

}  // namespace

std::string hooks_settings_folder(const std::string& data_dir) {
  return data_dir + "/hooks";
}

std::string hooks_settings_file_name(std::uint16_t port) {
  return fmt::format("{}{}{}", kFilePrefix, port, kFileSuffix);
}

// Equal arguments must give equal bytes, because ensure_hooks_settings_file compares them to
// decide whether to write.
std::string hooks_settings_content(std::uint16_t port, const std::vector<std::string>& readable_folders) {
  SortedJson events = SortedJson::object();
  for (const auto event : kHookEventNames) events[std::string(event)] = hook_entry(port, event);
  SortedJson settings{{"hooks", events}};
  if (!readable_folders.empty()) settings["permissions"] = folders_permissions(readable_folders);
  return settings.dump(2);
}

// Has no hooks and stays on one line. Without folders it still holds an empty list, whereas
// hooks_settings_content leaves "permissions" out.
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
  // A folder that already exists is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  // Launches running at once write the same bytes; each uses its own temporary name, and the rename
  // means an agent starting meanwhile never reads a half-written file.
  const base::AtomicWriteOptions options{.mode = 0644,
                                         .temp_path = fmt::format("{}.{}.tmp", path, base::random_hex(8))};
  if (!base::write_file_atomically(path, content, options)) return std::nullopt;
  return path;
}

void remove_unserved_hooks_settings(const std::string& data_dir, std::uint16_t own_port) {
  // Kept open so that files are checked and unlinked in the folder that was listed, even if the
  // path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link in the folder's place.
  const base::UniqueFd dir(::open(hooks_settings_folder(data_dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return;
  std::vector<std::pair<std::string, std::uint16_t>> found;
  {
    // closedir closes the descriptor given to the listing, so it gets a duplicate and `dir` stays
    // usable below.
    DIR* listing = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
      const auto port = port_of_file_name(entry->d_name);
      // Names are collected first and deleted later, so the folder is not changed by this function
      // while readdir walks it.
      if (port && *port != own_port) found.emplace_back(entry->d_name, *port);
    }
    ::closedir(listing);
  }
  for (const auto& [name, port] : found) {
    struct stat info{};
    // A symbolic link is judged as itself and skipped.
    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!port_served(port)) (void)::unlinkat(dir.get(), name.c_str(), 0);
  }
}

// The result is ignored, so a file already gone is no failure.
void remove_hooks_settings_file(const std::string& data_dir, std::uint16_t port) {
  (void)::unlink((hooks_settings_folder(data_dir) + "/" + hooks_settings_file_name(port)).c_str());
}

// Goes by name and age, without the connection test of remove_unserved_hooks_settings.
void sweep_stale_hooks_settings(const std::string& data_dir, std::uint16_t own_port, std::int64_t max_age_s) {
  base::remove_stale_files(hooks_settings_folder(data_dir), kFilePrefix, kFileSuffix,
                           hooks_settings_file_name(own_port), max_age_s);
}

}  // namespace zolt::agents
