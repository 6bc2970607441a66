#include "base/mapped_file_trim.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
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

TrimmedFiles drop_idle_file_pages() {
  TrimmedFiles trimmed;
  // Each mapping is dropped right after its own fields are read, so that what was checked is what
  // is dropped: the list is never held while other threads map and unmap.
  SmapsReader reader([&](const MappedRange& range) {
    const std::size_t length = range.end - range.start;
    // Only clean pages of the file are unmapped: touched again, each reads back the same.
    if (::madvise(reinterpret_cast<void*>(range.start), length, MADV_DONTNEED) == 0) {
      ++trimmed.mappings;
      trimmed.bytes += length;
    }
  });
  std::ifstream in("/proc/self/smaps");
  std::string line;
  while (std::getline(in, line)) reader.line(line);
  reader.finish();
  return trimmed;
}

}  // namespace zolt::base
