#include "terminals/output_history.h"

#include <algorithm>
#include <cstring>

namespace zolt::terminals {

namespace {

// How far beyond its limit the ring grows by doubling: a batch (64 KiB and the chunk that filled it)
// appended to a full history fits, so a flooding terminal's ring is allocated once. An append that
// needs more gets what it needs.
std::size_t room_bound(std::size_t limit) { return limit + limit / 4; }

constexpr std::size_t kFirstRoom = 4096;
// The trim looks this far past the cut for a line's start or an escape (history_tail_start).
constexpr std::size_t kTrimWindow = 4096;

}  // namespace

OutputHistory::OutputHistory(std::size_t limit, std::size_t keep) : m_limit(limit), m_keep(std::min(keep, limit)) {}

void OutputHistory::grow(std::size_t needed) {
  std::size_t room = std::max(kFirstRoom, std::min(m_ring.size() * 2, room_bound(m_limit)));
  room = std::max(room, needed);
  std::string ring(room, '\0');
  const std::size_t first = std::min(m_size, m_ring.size() - m_start);
  std::memcpy(ring.data(), m_ring.data() + m_start, first);
  std::memcpy(ring.data() + first, m_ring.data(), m_size - first);
  m_ring = std::move(ring);
  m_start = 0;
}

bool OutputHistory::append(std::string_view bytes) {
  if (bytes.empty()) return false;
  if (m_size + bytes.size() > m_ring.size()) grow(m_size + bytes.size());
  const std::size_t end = wrap(m_start + m_size);
  const std::size_t first = std::min(bytes.size(), m_ring.size() - end);
  std::memcpy(m_ring.data() + end, bytes.data(), first);
  std::memcpy(m_ring.data(), bytes.data() + first, bytes.size() - first);
  m_size += bytes.size();
  if (m_size <= m_limit) return false;
  const std::size_t start = tail_start(m_keep);
  m_start = wrap(m_start + start);
  m_size -= start;
  return true;
}

std::size_t OutputHistory::tail_start(std::size_t keep) const {
  if (m_size <= keep) return 0;
  std::size_t cut = m_size - keep;
  while (cut < m_size && (static_cast<unsigned char>(byte_at(cut)) & 0xC0) == 0x80) ++cut;
  // The window after the cut, in one piece (it may lie across the ring's end).
  const std::size_t length = std::min(m_size - cut, kTrimWindow);
  char window[kTrimWindow];
  const std::size_t at = wrap(m_start + cut);
  const std::size_t first = std::min(length, m_ring.size() - at);
  std::memcpy(window, m_ring.data() + at, first);
  std::memcpy(window + first, m_ring.data(), length - first);
  const std::string_view text(window, length);
  if (const std::size_t newline = text.find('\n'); newline != std::string_view::npos) return cut + newline + 1;
  if (const std::size_t esc = text.find('\x1b'); esc != std::string_view::npos) return cut + esc;
  return cut;
}

void OutputHistory::append_to(std::string& out, std::size_t from) const {
  if (from >= m_size) return;
  const std::size_t length = m_size - from;
  const std::size_t at = wrap(m_start + from);
  const std::size_t first = std::min(length, m_ring.size() - at);
  out.reserve(out.size() + length);
  out.append(m_ring.data() + at, first);
  out.append(m_ring.data(), length - first);
}

std::string OutputHistory::text(std::size_t from) const {
  std::string out;
  append_to(out, from);
  return out;
}

}  // namespace zolt::terminals
