/*
 * Lists the newest files lying directly in the user's usual folders. user_folders decides which
 * folders those are, from an environment variable or else from the desktop's user-dirs.dirs file
 * with fixed names as fallback. recent_files_in then scans them without descending into
 * subfolders, sorts by modification time and cuts to a limit, which recent_files_limit derives
 * from the caller's wish. What cannot be read is skipped rather than reported, so the outcome may
 * be a shorter list but not an error.
 */
#include "chat/recent_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#include "base/code_points.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::chat {

namespace {

constexpr std::size_t kDefaultLimit = 30;
constexpr std::size_t kMaxLimit = 200;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Hidden files, Office lock files, system clutter, shortcuts and downloads still under way.
bool is_passed_over(std::string_view name) {
  // Lowering the name first lets "Thumbs.db" and "SETUP.TMP" match; only ASCII letters are
  // changed.
  const std::string lowered = lower_ascii(name);
  if (lowered.starts_with(".") || lowered.starts_with("~$")) return true;
  if (lowered == "thumbs.db" || lowered == "desktop.ini") return true;
  constexpr std::array<std::string_view, 7> kEndings = {".lnk",  ".url",     ".tmp",     ".crdownload",
                                                        ".part", ".partial", ".download"};
  return std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view end) { return lowered.ends_with(end); });
}

std::string_view trim(std::string_view text) {
  return base::trim_unicode_white_space(text);
}

// Component-by-component equality, so "/home/me/" and "/home/me" are one folder.
bool same_path(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  return strip(a) == strip(b);
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Milliseconds since 1970, so 1 s and 500,000,000 ns give 1500. Earlier times become 0, as a
// negative value would wrap to a huge one and sort as the newest.
std::uint64_t modified_ms_of(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The user's own settings file: a link to it is followed (dotfile managers link them), but only a
// small regular file is read, so a fifo or a device there cannot hang or flood the scan.
std::optional<std::string> read_user_dirs_file(const std::string& path) {
  constexpr off_t kMaxBytes = off_t{1024} * 1024;
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info{};
  // Checking the open descriptor rather than the path ensures that the file examined is the one
  // read.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxBytes) return std::nullopt;
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // The file may have shrunk since its size was taken; the resize below then drops the unread
    // rest of the buffer.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  content.resize(done);
  return content;
}

}  // namespace

std::size_t recent_files_limit(std::optional<std::uint64_t> limit) {
  // No limit gives 30; otherwise 0 becomes 1 and 500 becomes 200.
  if (!limit) return kDefaultLimit;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, kMaxLimit));
}

// Reads "Label=/path|Label=/path". Each piece splits at its first "=", so a path may contain one
// but a label may not. Pieces without "=" are skipped, including the empty one after a trailing
// "|".
std::vector<UserFolder> user_folders_from_env(std::string_view text) {
  std::vector<UserFolder> folders;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto bar = text.find('|', pos);
    const std::string_view piece = text.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    // Going one past the end is what stops the loop after the last piece.
    pos = bar == std::string_view::npos ? text.size() + 1 : bar + 1;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    folders.push_back({std::string(trim(piece.substr(0, equals))), std::string(trim(piece.substr(equals + 1)))});
  }
  return folders;
}

std::vector<std::pair<std::string, std::string>> read_user_dirs(std::string_view text, const std::string& home) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto newline = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    pos = newline == std::string_view::npos ? text.size() : newline + 1;
    line = trim(line);
    // Comments and other settings fail this test. A line XDG_DOWNLOAD_DIR="$HOME/Downloads" gives
    // the key "DOWNLOAD" and the path "<home>/Downloads".
    if (base::code_point_count(line) <= 3 || !line.starts_with("XDG_")) continue;
    const std::string_view rest = line.substr(4);
    const auto split = rest.find("_DIR=");
    if (split == std::string_view::npos) continue;
    std::string_view value = trim(rest.substr(split + 5));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    std::string path;
    if (base::code_point_count(value) > 4 && value.starts_with("$HOME")) {
      std::string_view tail = value.substr(5);
      while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
      path = tail.empty() ? home : home + "/" + std::string(tail);
    } else if (value.starts_with("/")) {
      path = std::string(value);
    } else {
      // Only paths under $HOME or absolute ones are taken; a relative path has no base to resolve
      // against.
      continue;
    }
    // In this file a folder set to the home folder itself means it is switched off. Dropping the
    // entry keeps the whole home folder out of the scan, and path_of then uses its fallback name.
    if (same_path(path, home)) continue;
    entries.emplace_back(std::string(rest.substr(0, split)), std::move(path));
  }
  return entries;
}

std::vector<UserFolder> user_folders() {
  // When set, this variable replaces everything below, and neither HOME nor the settings file is
  // consulted.
  if (const auto listed = env("ZOLT_USER_FOLDERS")) return user_folders_from_env(base::lossy_utf8(*listed));
  const auto home = env("HOME");
  if (!home) return {};
  const auto config_home = env("XDG_CONFIG_HOME");
  const std::string config = config_home ? *config_home : *home + "/.config";
  const auto text = read_user_dirs_file(config + "/user-dirs.dirs");
  // A file that is absent, refused or not valid UTF-8 counts as empty, so every folder gets its
  // fallback under the home folder.
  const std::string content = text && base::is_valid_utf8(*text) ? *text : std::string();
  const auto entries = read_user_dirs(content, *home);
  const auto path_of = [&](std::string_view key, std::string_view fallback) {
    for (const auto& [entry_key, path] : entries) {
      if (entry_key == key) return path;
    }
    return *home + "/" + std::string(fallback);
  };
  std::vector<UserFolder> folders = {
      {"Downloads", path_of("DOWNLOAD", "Downloads")},  {"Desktop", path_of("DESKTOP", "Desktop")},
      {"Documents", path_of("DOCUMENTS", "Documents")}, {"Pictures", path_of("PICTURES", "Pictures")},
      {"Videos", path_of("VIDEOS", "Videos")},
  };
  // The indexes 3 and 4 are Pictures and Videos in the list above, so its order must not change
  // without these two lines.
  folders.push_back({"Screenshots", folders[3].path + "/Screenshots"});
  folders.push_back({"Screencasts", folders[4].path + "/Screencasts"});
  return folders;
}

std::vector<RecentFile> recent_files_in(const std::vector<UserFolder>& folders, std::size_t limit) {
  std::vector<RecentFile> files;
  std::set<std::string> seen;
  for (const auto& folder : folders) {
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.path.c_str()));
    if (!dir) continue;
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || is_passed_over(name)) continue;
      struct stat info{};
      // Links are not followed, so a symbolic link is left out even when it leads to a regular
      // file, as are folders and devices.
      if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
      std::string path = folder.path.ends_with('/') ? folder.path + name : folder.path + "/" + name;
      // Two labels may share one folder, for instance when both are set to the same path; its
      // files then appear once, under the first label. The set holds the raw bytes, so names that
      // only look alike after the UTF-8 repair below remain separate.
      if (!seen.insert(path).second) continue;
      files.push_back({base::lossy_utf8(path), base::lossy_utf8(name), static_cast<std::uint64_t>(info.st_size),
                       modified_ms_of(info), folder.label});
    }
  }
  // The cut has to wait until all folders are read, as directory entries come in no useful order.
  // Being stable, the sort leaves files of equal time in the order of their folders.
  std::stable_sort(files.begin(), files.end(),
                   [](const RecentFile& a, const RecentFile& b) { return a.modified_ms > b.modified_ms; });
  if (files.size() > limit) files.resize(limit);
  return files;
}

Json recent_file_to_json(const RecentFile& file) {
  Json json = Json::object();
  json["path"] = file.path;
  json["name"] = file.name;
  json["size"] = file.size;
  json["modifiedMs"] = file.modified_ms;
  json["folder"] = file.folder;
  return json;
}

}  // namespace zolt::chat
