#include "workspace/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "base/unicode.h"
#include "base/unique_fd.h"
#include "workspace/detail/dir_handle.h"
#include "workspace/file_names.h"
#include "workspace/text_file.h"

namespace zolt::workspace {

namespace {

// The sort key: ASCII names are lowered here; others take the full Unicode mapping.
std::string lower_key(const std::string& name) {
  bool ascii = true;
  for (const char ch : name) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return unicode_lower(name);
  std::string out = name;
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<DirEntryInfo> describe_entry(int fd, const char* raw_name, unsigned char d_type,
                                           std::string_view shown_folder) {
  const std::string_view raw = raw_name;
  std::string name = base::lossy_utf8(raw);
  if (name == ".git") return std::nullopt;
  // Its text form may equal another entry's name; the interface must not act on it by that text.
  const bool lossy = name != raw;
  bool is_link = d_type == DT_LNK;
  if (d_type == DT_UNKNOWN) {
    struct stat own {};
    if (::fstatat(fd, raw_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    is_link = S_ISLNK(own.st_mode);
  }
  DirEntryInfo info;
  info.path = join_path(shown_folder, name);
  info.is_symlink = is_link;
  info.lossy_name = lossy;
  struct stat followed {};
  if (::fstatat(fd, raw_name, &followed, 0) == 0) {
    info.is_dir = S_ISDIR(followed.st_mode);
    info.special = special_kind(followed.st_mode);
    info.size = static_cast<std::uint64_t>(followed.st_size);
    info.modified = system_time_ms(followed.st_mtim.tv_sec, followed.st_mtim.tv_nsec);
  }
  info.name = std::move(name);
  return info;
}

Result<std::vector<DirEntryInfo>> list_dir(const std::string& folder) {
  base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_error_for_path(errno, folder));
  return list_dir_fd(fd.get(), folder);
}

Result<std::vector<DirEntryInfo>> list_dir_fd(int fd, const std::string& folder) {
  const int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  detail::DirHandle dir(dup_fd >= 0 ? ::fdopendir(dup_fd) : nullptr);
  if (!dir) {
    const int err = errno;
    if (dup_fd >= 0) ::close(dup_fd);
    return std::unexpected(errno_error_for_path(err, folder));
  }
  const std::string shown_folder = base::lossy_utf8(folder);
  std::vector<DirEntryInfo> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    auto info = describe_entry(fd, entry->d_name, entry->d_type, shown_folder);
    if (info) entries.push_back(std::move(*info));
  }
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(lower_key(e.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return entries[a].name < entries[b].name;
  });
  std::vector<DirEntryInfo> sorted;
  sorted.reserve(entries.size());
  for (const std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

Json dir_entry_json(const DirEntryInfo& e) {
  Json item = Json::object();
  item["name"] = e.name;
  item["path"] = e.path;
  item["kind"] = e.is_dir ? "dir" : "file";
  item["isSymlink"] = e.is_symlink;
  item["size"] = e.size;
  item["mtimeMs"] = e.modified;
  if (e.lossy_name) item["lossyName"] = true;
  if (!e.special.empty()) item["special"] = e.special;
  return item;
}

Json dir_entries_json(const std::vector<DirEntryInfo>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(dir_entry_json(e));
  return out;
}

}  // namespace zolt::workspace
