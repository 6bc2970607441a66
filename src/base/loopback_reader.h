// Reads lines from a connected socket under a deadline for the whole of what is read, so a client
// that trickles bytes cannot keep a connection (and its thread) for longer than the deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace zolt::base {

using DeadlineClock = std::chrono::steady_clock;

enum class LineStatus {
  Line,    // a line ending in a line feed (kept in the text)
  Cut,     // `limit` bytes without a line feed: the text holds them, the rest stays unread
  End,     // the end of the stream; the text holds what came before it (perhaps nothing)
  Failed,  // a read error, or the deadline passed
};

struct ReadLine {
  LineStatus status = LineStatus::Failed;
  std::string text;
};

// One connection's reader. Bytes read past a line are kept for the next call, so a request that
// follows early on a kept-alive connection is not lost.
class DeadlineReader {
 public:
  explicit DeadlineReader(int fd) : m_fd(fd) {}
  // A reader that first gives out `buffered`: bytes of this connection read before it was handed on.
  DeadlineReader(int fd, std::string buffered) : m_fd(fd), m_buffer(std::move(buffered)) {}

  // The next line of at most `limit` bytes, line feed included, received before `deadline`.
  ReadLine read_line(std::size_t limit, DeadlineClock::time_point deadline);

  // Appends up to `max` bytes to `out`, the kept bytes first, else what arrives before `deadline`. Answers
  // how many were appended: 0 at the end of the stream, -1 on an error or when the deadline passed.
  std::ptrdiff_t read_some(std::string& out, std::size_t max, DeadlineClock::time_point deadline);

  // Whether a byte is waiting or arrives before `deadline` (false also at the end of the stream).
  bool wait_for_data(DeadlineClock::time_point deadline);

  // The bytes read and not yet given out, which leave the reader (for a connection handed back).
  std::string take_buffered() { return std::exchange(m_buffer, {}); }

 private:
  // Reads what is available into the buffer, waiting at most until `deadline`; 1 with bytes, 0 at
  // the end of the stream, -1 on an error or when the deadline passed.
  int fill(DeadlineClock::time_point deadline);

  int m_fd;
  std::string m_buffer;
};

// Writes all of `bytes` before `deadline`; false on an error, a closed peer or a peer that stops
// reading until the deadline passes.
bool send_before(int fd, std::string_view bytes, DeadlineClock::time_point deadline);

// The deadline `ms` milliseconds from now.
DeadlineClock::time_point deadline_in(std::int64_t ms);

}  // namespace zolt::base
