/*
 * Keeps a fixed number of connections to a loopback service busy, each feeding it a request head
 * byte by byte. One thread serves the whole crowd: a pass of run reconnects empty slots, sends the
 * bytes that are due, publishes the open count and polls for up to 50 ms for closings. The
 * destructor sets m_stop, which ends that loop after the current pass, and joins the thread. The
 * counts are atomics, so a test can read them while the loop runs.
 */
#include "support/slow_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace zolt::test {

namespace {

using Clock = std::chrono::steady_clock;

base::UniqueFd connect_to(const std::string& address, std::uint16_t port) {
  if (address.find(':') != std::string::npos) {
    base::UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr) != 1) return {};
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return {};
    return fd;
  }
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return {};
  return fd;
}

struct Client {
  base::UniqueFd fd;
  std::size_t sent = 0;
  Clock::time_point next_byte;
};

}  // namespace

SlowClients::SlowClients(std::uint16_t port, std::string head, SlowClientOptions options)
    : m_thread([this, port, head = std::move(head), options = std::move(options)]() mutable {
        run(port, std::move(head), std::move(options));
      }) {}

SlowClients::~SlowClients() {
  m_stop.store(true);
  m_thread.join();
}

void SlowClients::run(std::uint16_t port, std::string head, SlowClientOptions options) {
  const auto interval = std::chrono::milliseconds(options.byte_interval_ms);
  std::vector<Client> clients(options.count);
  while (!m_stop.load()) {
    const auto now = Clock::now();
    std::size_t open = 0;
    for (Client& client : clients) {
      if (!client.fd) {
        // The server closed it (or never took it): connect again and start the head over.
        client.fd = connect_to(options.address, port);
        if (!client.fd) continue;
        m_made.fetch_add(1);
        client.sent = 0;
        // Due at once, so a new connection sends its first byte in this same pass.
        client.next_byte = now;
      }
      ++open;
      if (now < client.next_byte) continue;
      // The remainder starts the head over when it runs out: with a 10-byte head, sent = 10 gives
      // index 0 again. `head` must not be empty, since the remainder would then divide by zero.
      const char byte = head[client.sent % head.size()];
      // MSG_DONTWAIT keeps one full send buffer from stalling the other clients. A byte that is
      // not taken drops the connection, and the next pass makes a new one.
      if (::send(client.fd.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        client.fd.reset();
        --open;
        continue;
      }
      ++client.sent;
      client.next_byte = now + interval;
    }
    m_open.store(open);
    // Notice the server's closing of a connection (its end of stream or a reset) within a short while.
    std::vector<pollfd> watched;
    for (const Client& client : clients) {
      if (client.fd) watched.push_back(pollfd{client.fd.get(), POLLIN, 0});
    }
    ::poll(watched.data(), watched.size(), 50);
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) continue;
      char sink[256];
      // Bytes of an answer are read and thrown away, so that poll does not keep reporting them;
      // otherwise the slot is emptied for the next pass to reconnect.
      if (::recv(entry.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) continue;
      for (Client& client : clients) {
        if (client.fd.get() == entry.fd) client.fd.reset();
      }
    }
  }
}

}  // namespace zolt::test

namespace zolt::test {

void report_answer_time(const char* service, std::chrono::steady_clock::duration took, const SlowClients& crowd) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::fprintf(stderr, "[loopback] %s answered a real client in %lld ms beside %zu slow connections (%zu made)\n",
               service, static_cast<long long>(ms), crowd.open(), crowd.made());
}

}  // namespace zolt::test
