#include "base/mapped_file_trim.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <unordered_set>
#include <utility>

namespace zolt::base {

namespace {

struct Mapping {
  MappedRange range;
  std::string_view perms;
  std::string_view path;
  std::size_t rss_kib = 0;
  // Unknown until its line is read: a mapping without one is never dropped.
  long anonymous_kib = -1;
};

bool parse_hex(std::string_view text, std::uintptr_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// "start-end perms offset dev inode   path": the path may hold spaces, or be absent.
bool parse_header(std::string_view line, Mapping& out) {
  std::string_view fields[5];
  std::size_t at = 0;
  for (auto& field : fields) {
    while (at < line.size() && line[at] == ' ') ++at;
    // The inode ends the line of a mapping without a path.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end == at) return false;
    field = line.substr(at, end - at);
    at = end;
  }
  const std::size_t dash = fields[0].find('-');
  if (dash == std::string_view::npos) return false;
  if (!parse_hex(fields[0].substr(0, dash), out.range.start) || !parse_hex(fields[0].substr(dash + 1), out.range.end)) {
    return false;
  }
  while (at < line.size() && line[at] == ' ') ++at;
  out.perms = fields[1];
  out.path = line.substr(at);
  return true;
}

// "Name:   123 kB"; false for a line that is not a field.
bool parse_field(std::string_view line, std::string_view& name, long& kib) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.find(' ') < colon) return false;
  name = line.substr(0, colon);
  std::size_t at = colon + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), kib);
  return error == std::errc() && end != line.data() + at;
}

bool droppable(const Mapping& mapping) {
  // Private and read-only (r-xp code, r--p data): writable or shared pages are nobody's to drop.
  if (mapping.perms != "r-xp" && mapping.perms != "r--p") return false;
  const std::string_view path = mapping.path;
  // Regular files only: not a device's memory, not shared memory, not a file since replaced.
  if (!path.starts_with('/') || path.starts_with("/dev/") || path.starts_with("/SYSV") ||
      path.starts_with("/memfd:") || path.ends_with(" (deleted)")) {
    return false;
  }
  return mapping.anonymous_kib == 0 && mapping.rss_kib > 0;
}

// Reads smaps a line at a time and hands each droppable mapping on as soon as its fields are in.
template <typename OnDroppable>
class SmapsReader {
 public:
  explicit SmapsReader(OnDroppable on_droppable) : m_on_droppable(std::move(on_droppable)) {}

  void line(std::string_view text) {
    std::string_view name;
    long kib = 0;
    if (parse_field(text, name, kib)) {
      if (!m_open) return;
      if (name == "Rss") m_current.rss_kib = static_cast<std::size_t>(kib);
      if (name == "Anonymous") m_current.anonymous_kib = kib;
      return;
    }
    Mapping next;
    if (!parse_header(text, next)) return;
    finish();
    // The header's views point into the caller's line, which the next line replaces.
    m_perms.assign(next.perms);
    m_path.assign(next.path);
    m_current = next;
    m_current.perms = m_perms;
    m_current.path = m_path;
    m_open = true;
  }

  void finish() {
    if (m_open && droppable(m_current)) m_on_droppable(m_current.range);
    m_open = false;
  }

 private:
  OnDroppable m_on_droppable;
  Mapping m_current;
  std::string m_perms, m_path;
  bool m_open = false;
};

}  // namespace

std::vector<MappedRange> droppable_file_mappings(std::string_view smaps) {
  std::vector<MappedRange> out;
  SmapsReader reader([&](const MappedRange& range) { out.push_back(range); });
  std::size_t at = 0;
  while (at < smaps.size()) {
    std::size_t end = smaps.find('\n', at);
    if (end == std::string_view::npos) end = smaps.size();
    reader.line(smaps.substr(at, end - at));
    at = end + 1;
  }
  reader.finish();
  return out;
}

std::vector<MappedRange> pinned_read_only_segments() {
  // Pinned first: an object that can no longer be unloaded keeps its segments where they are, so a
  // range checked in smaps and then dropped is still that object's code, never a heap or a written
  // copy that another thread mapped there in between.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  struct Collect {
    std::unordered_set<std::string> pinned;
    std::uintptr_t page = 4096;
    bool first = true;
    std::vector<MappedRange> out;
  } collect;
  for (const std::string& name : names) {
    if (::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) collect.pinned.insert(name);
  }
  collect.page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& c = *static_cast<Collect*>(data);
        // The program itself comes first and is never unloaded.
        const bool kept = std::exchange(c.first, false) || (info->dlpi_name != nullptr && c.pinned.contains(info->dlpi_name));
        if (!kept) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
          const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
          // Whole pages inside the segment only: an edge page may be shared with a writable neighbour.
          const std::uintptr_t start = (from + c.page - 1) / c.page * c.page;
          const std::uintptr_t end = (from + header.p_memsz) / c.page * c.page;
          if (start < end) c.out.push_back({start, end});
        }
        return 0;
      },
      &collect);
  std::sort(collect.out.begin(), collect.out.end(), [](const MappedRange& a, const MappedRange& b) { return a.start < b.start; });
  return collect.out;
}

TrimmedFiles drop_file_pages_within(const std::vector<MappedRange>& allowed) {
  TrimmedFiles trimmed;
  // Each mapping is dropped right after its own fields are read, so that what was checked is what
  // is dropped; and only where it lies inside `allowed`, ranges nobody unmaps while this runs.
  SmapsReader reader([&](const MappedRange& range) {
    bool dropped = false;
    for (const MappedRange& segment : allowed) {
      const std::uintptr_t start = std::max(range.start, segment.start);
      const std::uintptr_t end = std::min(range.end, segment.end);
      if (start >= end) continue;
      // Only clean pages of the file are unmapped: touched again, each reads back the same.
      if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
        dropped = true;
        trimmed.bytes += end - start;
      }
    }
    if (dropped) ++trimmed.mappings;
  });
  std::ifstream in("/proc/self/smaps");
  std::string line;
  while (std::getline(in, line)) reader.line(line);
  reader.finish();
  return trimmed;
}

TrimmedFiles drop_idle_file_pages() { return drop_file_pages_within(pinned_read_only_segments()); }

}  // namespace zolt::base
