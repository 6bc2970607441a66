#include "base/loopback_request.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "base/code_points.h"
#include "base/unicode.h"

namespace zolt::base {

namespace {
constexpr std::size_t kChunk = 8192;
}

RequestHead read_request_head(DeadlineReader& reader, std::size_t limit, DeadlineClock::time_point deadline) {
  RequestHead head;
  std::size_t used = 0;
  while (true) {
    ReadLine line = reader.read_line(limit - used, deadline);
    if (line.status == LineStatus::Failed) return head;
    if (line.status != LineStatus::Line) {
      head.outcome = HeadOutcome::TooLarge;
      return head;
    }
    used += line.text.size();
    const std::string text = lossy_utf8(line.text);
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (trimmed.empty()) break;
    head.lines.emplace_back(trimmed);
  }
  head.outcome = HeadOutcome::Read;
  return head;
}

RequestLine split_request_line(const std::vector<std::string>& lines) {
  RequestLine parts;
  if (lines.empty()) return parts;
  const std::string_view line = lines.front();
  const std::size_t method_end = line.find(' ');
  parts.method = line.substr(0, method_end);
  if (method_end != std::string_view::npos) {
    const std::string_view rest = line.substr(method_end + 1);
    parts.target = rest.substr(0, rest.find(' '));
  }
  return parts;
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> read_request_body(DeadlineReader& reader, std::uint64_t length,
                                             DeadlineClock::time_point deadline) {
  std::string body;
  body.reserve(static_cast<std::size_t>(length));
  while (body.size() < length) {
    const auto got = reader.read_some(body, std::min<std::uint64_t>(kChunk, length - body.size()), deadline);
    if (got <= 0) return std::nullopt;
  }
  return body;
}

bool set_socket_timeouts(int fd, std::int64_t ms) {
  const timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

bool send_reply_and_drain(int fd, std::string_view reply, std::int64_t send_ms, std::int64_t drain_ms,
                          std::size_t drain_limit) {
  if (!send_before(fd, reply, deadline_in(send_ms))) return false;
  if (::shutdown(fd, SHUT_WR) != 0) return true;
  const auto deadline = deadline_in(drain_ms);
  std::size_t drained = 0;
  char buffer[kChunk];
  while (drained < drain_limit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineClock::now()).count();
    if (left <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, drain_limit - drained), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace zolt::base
