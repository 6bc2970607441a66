/*
 * Serves lines and exact byte counts from one descriptor through a single buffer. The unread bytes
 * lie between m_begin and m_end; read_line and read_exact take from there first and refill only
 * once the two meet, so the calls can be mixed without losing or reordering bytes.
 */
#include "lsp/buffered_fd_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zolt::lsp {

// At least one byte of room: a read of size zero answers 0, which would pass for the end of the
// stream.
BufferedFdReader::BufferedFdReader(int fd, std::size_t capacity)
    : m_fd(fd), m_buffer(std::max<std::size_t>(capacity, 1)) {}

void BufferedFdReader::grow(std::size_t capacity) {
  if (capacity > m_buffer.size()) m_buffer.resize(capacity);
}

void BufferedFdReader::preload(std::string_view bytes) {
  grow(bytes.size());
  std::copy(bytes.begin(), bytes.end(), m_buffer.begin());
  m_begin = 0;
  m_end = bytes.size();
}

std::expected<std::size_t, std::string> BufferedFdReader::read_some(char* into, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(m_fd, into, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return std::unexpected(std::string(std::strerror(errno)));
  }
}

std::expected<std::size_t, std::string> BufferedFdReader::fill() {
  // Emptied before the read, so a failed read leaves no stale bytes to hand out.
  m_begin = 0;
  m_end = 0;
  auto got = read_some(m_buffer.data(), m_buffer.size());
  if (!got) return got;
  m_end = *got;
  return *got;
}

std::expected<BufferedFdReader::LineEnd, std::string> BufferedFdReader::read_line(
    const std::function<bool(std::string_view)>& take) {
  while (true) {
    if (m_begin == m_end) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return LineEnd::EndOfStream;
    }
    const char* start = m_buffer.data() + m_begin;
    const std::size_t available = m_end - m_begin;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t piece =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : available;
    // Counted as read before `take` sees it, so a refused piece is not passed again. With "ab\ncd"
    // buffered, the piece is 3 bytes and "cd" stays for the next call.
    m_begin += piece;
    if (!take(std::string_view(start, piece))) return LineEnd::Stopped;
    if (newline) return LineEnd::Newline;
  }
}

std::expected<bool, std::string> BufferedFdReader::read_exact(std::string& out, std::size_t count) {
  const std::size_t buffered = std::min(count, m_end - m_begin);
  out.append(m_buffer.data() + m_begin, buffered);
  m_begin += buffered;
  std::size_t left = count - buffered;
  // If anything is still missing here, the buffer is drained, so reading past it keeps the order.
  if (left >= m_buffer.size()) {
    // Large bodies skip the buffer: read straight into their own storage.
    const std::size_t at = out.size();
    out.resize(at + left);
    std::size_t filled = 0;
    while (filled < left) {
      auto got = read_some(out.data() + at + filled, left - filled);
      if (!got) {
        // Drops the unfilled tail, so `out` holds only bytes that arrived.
        out.resize(at + filled);
        return std::unexpected(got.error());
      }
      if (*got == 0) {
        out.resize(at + filled);
        return false;
      }
      filled += *got;
    }
    return true;
  }
  while (left > 0) {
    auto got = fill();
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return false;
    const std::size_t piece = std::min(left, m_end);
    out.append(m_buffer.data(), piece);
    // A fill may bring more than is needed; the surplus stays for the next call.
    m_begin = piece;
    left -= piece;
  }
  return true;
}

}  // namespace zolt::lsp
