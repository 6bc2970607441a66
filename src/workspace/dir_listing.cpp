/*
 * Reads the names in a folder, describes them with stat calls relative to the open folder, and
 * turns the records into a sorted vector or JSON. list_dir opens the path and hands the descriptor
 * to list_dir_fd, which collects the raw names first, fills one slot per name through
 * describe_entry, and sorts once the slots are filled. In a large folder helper threads and the
 * calling thread share the names and slots but write separate ranges, so the descriptor must stay
 * open until the helpers are joined.
 */
#include "workspace/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "base/thread.h"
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

// From this many entries a listing describes them on helper threads as well.
constexpr std::size_t kParallelDescribeEntries = 4096;
constexpr std::size_t kDescribeHelpers = 3;

}  // namespace

std::optional<DirEntryInfo> describe_entry(int fd, const char* raw_name, unsigned char d_type,
                                           std::string_view shown_folder) {
  const std::string_view raw = raw_name;
  std::string name = base::lossy_utf8(raw);
  if (name == ".git") return std::nullopt;
  // Its text form may equal another entry's name; the interface must not act on it by that text.
  const bool lossy = name != raw;
  bool is_link = d_type == DT_LNK;
  // The folder stream gave no type, so a stat that does not follow links decides whether this is
  // one; if it fails, the entry is left out.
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
  // The raw bytes are used because the lossy text may not reach the entry. This call follows
  // links, so a dangling one fails here and keeps the defaults: not a folder, size 0, time 0.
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
  // closedir also closes the descriptor under the stream, so the stream gets a duplicate and the
  // caller's fd stays usable for the stat calls below. Both share one read position: reading
  // starts where fd stands and moves it along.
  const int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  detail::DirHandle dir(dup_fd >= 0 ? ::fdopendir(dup_fd) : nullptr);
  if (!dir) {
    const int err = errno;
    // fdopendir takes the descriptor over only on success, so after a failure it is closed here,
    // once errno is saved.
    if (dup_fd >= 0) ::close(dup_fd);
    return std::unexpected(errno_error_for_path(err, folder));
  }
  struct Raw {
    std::string name;
    unsigned char type;
  };
  std::vector<Raw> raw;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    raw.push_back({std::string(name), entry->d_type});
  }
  const std::string shown_folder = base::lossy_utf8(folder);
  // Sized before any thread starts: each index is written by one thread, with no lock and no
  // reallocation.
  std::vector<std::optional<DirEntryInfo>> described(raw.size());
  const auto describe_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      described[i] = describe_entry(fd, raw[i].name.c_str(), raw[i].type, shown_folder);
  };
  // Each entry costs a stat: a large folder is described on a few threads at once.
  const std::size_t helpers = raw.size() >= kParallelDescribeEntries ? kDescribeHelpers : 0;
  std::vector<std::thread> started;
  // Rounded up so that the ranges cover everything: 4097 entries give (4097 + 3) / 4 = 1025, the
  // helpers take 1025-2049, 2050-3074 and 3075-4096, and this thread takes 0-1024.
  const std::size_t share = (raw.size() + helpers) / (helpers + 1);
  for (std::size_t h = 0; h < helpers; ++h) {
    const std::size_t from = (h + 1) * share;
    const std::size_t to = std::min(raw.size(), from + share);
    if (from >= to) break;
    auto thread = base::start_joinable_thread("zolt-list-dir", [&, from, to] { describe_range(from, to); });
    // If no thread could be started, its range is described here, so no slot is missed.
    if (!thread) {
      describe_range(from, to);
      continue;
    }
    started.push_back(std::move(*thread));
  }
  describe_range(0, std::min(raw.size(), helpers ? share : raw.size()));
  // The helpers use this function's locals by reference and must end before the slots are read.
  for (auto& thread : started) thread.join();

  std::vector<DirEntryInfo> entries;
  entries.reserve(described.size());
  for (auto& info : described) {
    if (info) entries.push_back(std::move(*info));
  }
  // Folders first, then the case-blind name, then the name as written, then the listing's order (two
  // names that are not UTF-8 may show the same).
  struct SortKey {
    bool is_dir;
    std::string key;
    std::size_t index;
  };
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.push_back({entries[i].is_dir, lower_key(entries[i].name), i});
  // Sorting small keys lowers each name once and leaves the entries in place, since the comparison
  // still reads their names by index. Files "b", "a", "A" come out as "A", "a", "b": the first two
  // have equal keys, so the written name decides.
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    if (const int by_key = a.key.compare(b.key); by_key != 0) return by_key < 0;
    if (const int by_name = entries[a.index].name.compare(entries[b.index].name); by_name != 0) return by_name < 0;
    return a.index < b.index;
  });
  std::vector<DirEntryInfo> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.index]));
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

base::JsonText dir_entries_json_text(const std::vector<DirEntryInfo>& entries) {
  base::JsonText out;
  std::string& text = out.text;
  std::size_t guess = 2;
  for (const auto& e : entries) guess += e.name.size() + e.path.size() + 110;
  text.reserve(guess);
  text += '[';
  for (const auto& e : entries) {
    // More than the opening bracket means an entry was already written, so a comma is due.
    if (text.size() > 1) text += ',';
    text += "{\"name\":";
    base::append_json_string(text, e.name);
    text += ",\"path\":";
    base::append_json_string(text, e.path);
    text += e.is_dir ? ",\"kind\":\"dir\"" : ",\"kind\":\"file\"";
    text += e.is_symlink ? ",\"isSymlink\":true" : ",\"isSymlink\":false";
    text += ",\"size\":";
    base::append_json_uint(text, e.size);
    text += ",\"mtimeMs\":";
    base::append_json_uint(text, e.modified);
    if (e.lossy_name) text += ",\"lossyName\":true";
    text += '}';
  }
  text += ']';
  return out;
}

}  // namespace zolt::workspace
