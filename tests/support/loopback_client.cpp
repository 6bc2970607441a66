/*
 * Provides blocking TCP clients for the loopback address. Both connect functions end in connected,
 * whose receive time-out is what lets the two readers finish against a silent peer.
 * loopback_round_trip chains connecting, sending, a half-close and reading, while Trickle sends
 * from a thread of its own.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include <gtest/gtest.h>

namespace zolt::test {

namespace {

// Connects `fd` to the loopback `port` with a receive time-out, so a silent server fails a test
// instead of hanging it; an empty descriptor when the connection is refused.
base::UniqueFd connected(base::UniqueFd fd, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return base::UniqueFd();
  timeval timeout{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

}  // namespace

base::UniqueFd connect_loopback(std::uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return connected(std::move(fd), port);
}

base::UniqueFd connect_loopback_from(std::uint16_t port, const std::string& source) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1) return base::UniqueFd();
  // The zeroed port lets the kernel choose a free one, so just the source address is fixed.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return base::UniqueFd();
  return connected(std::move(fd), port);
}

bool closed_without_answer(int fd) {
  char byte = 0;
  while (true) {
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0) return true;
    // A signal interrupted the wait before a byte arrived, which says nothing about the peer.
    if (n < 0 && errno == EINTR) continue;
    // A reset counts as closed; a time-out (EAGAIN) or a byte does not.
    return n < 0 && errno == ECONNRESET;
  }
}

// The thread borrows `fd`, so the caller must keep it open until this object is gone.
Trickle::Trickle(int fd, std::string bytes, int interval_ms)
    : m_thread([this, fd, bytes = std::move(bytes), interval_ms] {
        for (const char byte : bytes) {
          if (m_stop.load()) return;
          if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        }
      }) {}

// The flag is read once per byte, so the join can last for the rest of one interval_ms sleep.
Trickle::~Trickle() {
  m_stop.store(true);
  m_thread.join();
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    // send may take just a part; the loop goes on with what is left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_until_close(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is the peer's close; a negative result covers the time-out and a reset, and what came
    // before it is still returned.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string loopback_round_trip(std::uint16_t port, std::string_view request) {
  const auto fd = connect_loopback(port);
  EXPECT_TRUE(fd) << "nothing listens on port " << port;
  send_all(fd.get(), request);
  ::shutdown(fd.get(), SHUT_WR);
  // The half-close above tells the server that the request is over, while this side can still read
  // the answer.
  return read_until_close(fd.get());
}

}  // namespace zolt::test
