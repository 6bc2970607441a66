/*
 * Serves a loopback endpoint from listener to reply. A caller binds with bind_loopback_listener,
 * reads a declared body through a DeadlineReader, then answers with send_reply_and_drain. One
 * absolute deadline covers the whole body, while sending and draining each get a time allowance of
 * their own.
 */
#include "base/loopback_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zolt::base {

namespace {
constexpr std::size_t kRequestChunk = 8192;
}

std::optional<std::string> read_request_body(DeadlineReader& reader, std::uint64_t length,
                                             DeadlineClock::time_point deadline) {
  std::string body;
  body.reserve(static_cast<std::size_t>(length));
  while (body.size() < length) {
    // Never asks beyond the declared length, so bytes of a following request stay unread by this
    // call: a length of 20000 is requested as at most 8192, 8192 and 3616.
    const auto got = reader.read_some(body, std::min<std::uint64_t>(kRequestChunk, length - body.size()), deadline);
    if (got <= 0) return std::nullopt;
  }
  return body;
}

Result<LoopbackListener> bind_loopback_listener(int backlog) {
  const auto failed = [] { return std::unexpected(AppError::io(IoError::from_errno(errno))); };
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failed();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed();
  if (::listen(fd.get(), backlog) != 0) return failed();
  // The port was left at 0 for bind, so the system picked one; getsockname is what reveals it.
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed();
  return LoopbackListener{std::move(fd), ntohs(address.sin_port)};
}

bool set_socket_timeouts(int fd, std::int64_t ms) {
  // 1500 ms becomes 1 second and 500000 microseconds.
  const timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

bool send_reply_and_drain(int fd, std::string_view reply, std::int64_t send_ms, std::int64_t drain_ms,
                          std::size_t drain_limit) {
  if (!send_before(fd, reply, deadline_in(send_ms))) return false;
  // The reply is already sent, so nothing from here on turns the answer to false.
  if (::shutdown(fd, SHUT_WR) != 0) return true;
  const auto deadline = deadline_in(drain_ms);
  std::size_t drained = 0;
  char buffer[kRequestChunk];
  while (drained < drain_limit) {
    // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired.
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
