/*
 * Reads lines and raw bytes from a socket, and sends to one, under an absolute deadline that may
 * span several calls. Every read goes through fill, which appends to the reader's buffer; the
 * public reads then take from its front, so they can be mixed without losing bytes. Each transfer
 * is first tried without waiting and poll is entered only when the socket is not ready, so bytes
 * that have already arrived are delivered even once the deadline has passed.
 */
#include "base/loopback_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace zolt::base {

namespace {

constexpr std::size_t kReaderChunk = 8192;

// Milliseconds left until `deadline` for poll, rounded up so that a wait never ends early; 0 once passed.
int remaining_ms(DeadlineClock::time_point deadline) {
  const auto left = deadline - DeadlineClock::now();
  if (left <= DeadlineClock::duration::zero()) return 0;
  // With 0.4 ms left this gives 1, where truncation would give 0 and make poll return at once. The
  // cap of 3,600,000 keeps the value within int.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60 * 60 * 1000));
}

// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline or an error.
bool wait_ready(int fd, short events, DeadlineClock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    // The time left is worked out anew on each pass, so interrupting signals cannot stretch the
    // deadline.
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    // An error or hang-up also counts as ready; the recv or send that follows reports it.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

DeadlineClock::time_point deadline_in(std::int64_t ms) { return DeadlineClock::now() + std::chrono::milliseconds(ms); }

// Answers 1 after appending at least one byte, 0 at the end of the stream, and -1 on an error or a
// passed deadline. MSG_DONTWAIT keeps recv from blocking whatever mode the socket is in.
int DeadlineReader::fill(DeadlineClock::time_point deadline) {
  while (true) {
    char chunk[kReaderChunk];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      m_buffer.append(chunk, static_cast<std::size_t>(got));
      return 1;
    }
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!wait_ready(m_fd, POLLIN, deadline)) return -1;
  }
}

ReadLine DeadlineReader::read_line(std::size_t limit, DeadlineClock::time_point deadline) {
  while (true) {
    // The line feed itself must fall within the limit. With "GET /\r\n" buffered, a limit of 7
    // finds it at index 6 and returns the line, while a limit of 4 returns "GET " as Cut and
    // leaves the rest for the next call.
    const std::size_t window = std::min(limit, m_buffer.size());
    const std::size_t newline = m_buffer.find('\n');
    if (newline != std::string::npos && newline < window) {
      ReadLine line{LineStatus::Line, m_buffer.substr(0, newline + 1)};
      m_buffer.erase(0, newline + 1);
      return line;
    }
    if (m_buffer.size() >= limit) {
      ReadLine line{LineStatus::Cut, m_buffer.substr(0, limit)};
      m_buffer.erase(0, limit);
      return line;
    }
    const int got = fill(deadline);
    // Bytes of an unfinished line stay in the buffer here, whereas the end of the stream hands
    // them over and empties it.
    if (got < 0) return {LineStatus::Failed, {}};
    if (got == 0) return {LineStatus::End, std::exchange(m_buffer, {})};
  }
}

std::ptrdiff_t DeadlineReader::read_some(std::string& out, std::size_t max, DeadlineClock::time_point deadline) {
  // Zero is also the answer at the end of the stream, so only a positive max makes it mean that.
  if (max == 0) return 0;
  // The socket is read only when nothing is buffered, so the result may be shorter than max.
  if (m_buffer.empty()) {
    const int got = fill(deadline);
    if (got <= 0) return got;
  }
  const std::size_t take = std::min(max, m_buffer.size());
  out.append(m_buffer, 0, take);
  m_buffer.erase(0, take);
  return static_cast<std::ptrdiff_t>(take);
}

// What arrives stays buffered for the next read.
bool DeadlineReader::wait_for_data(DeadlineClock::time_point deadline) {
  if (!m_buffer.empty()) return true;
  return fill(deadline) > 0;
}

// False can follow a partial send; the caller is not told how much went out.
bool send_before(int fd, std::string_view bytes, DeadlineClock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace zolt::base
