/*
 * Opens loopback connections at a set rate, sends one head on each and closes it once its hold
 * time is over. The constructor decides where flood runs: on a member thread that shares m_stop
 * and m_made, or in a forked child with a flag and counter of its own. The destructor kills and
 * reaps the child, or stops and joins the thread.
 */
#include "support/head_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <utility>

namespace zolt::test {

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void flood(std::uint16_t port, const std::string& head, const HeadFloodOptions& options,
           const std::atomic<bool>& stop, std::atomic<std::size_t>& made) {
  struct Held {
    int fd;
    Clock::time_point until;
  };
  // Each entry gets the same hold, so the deadlines rise from front to back and checking the front
  // is enough.
  std::deque<Held> held;
  const auto started = Clock::now();
  const auto hold = std::chrono::milliseconds(options.hold_ms);
  std::size_t count = 0;
  while (!stop.load()) {
    const auto now = Clock::now();
    // Counted from the start rather than per pass, so a late pass catches up: after 1.5 s at 200 a
    // second 300 are due, and with 280 tried the loop below makes 20 more.
    const auto due = static_cast<std::size_t>(std::chrono::duration<double>(now - started).count() * options.per_second);
    while (count < due && !stop.load()) {
      // Raised before the attempt, so a refused connection uses up its turn instead of being
      // retried at once.
      ++count;
      const int fd = connect_to(port);
      if (fd < 0) continue;
      made.fetch_add(1);
      (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      held.push_back({fd, Clock::now() + hold});
    }
    while (!held.empty() && held.front().until <= Clock::now()) {
      ::close(held.front().fd);
      held.pop_front();
    }
    // Pacing of the load itself, not a wait for a condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const Held& connection : held) ::close(connection.fd);
}

}  // namespace

HeadFlood::HeadFlood(std::uint16_t port, std::string head, HeadFloodOptions options) {
  if (options.uid) {
    m_child = ::fork();
    if (m_child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The group changes first: once setuid has given up root, setgid would be refused.
      if (::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0) ::_exit(3);
      std::atomic<bool> never{false};
      std::atomic<std::size_t> made{0};
      flood(port, head, options, never, made);
      ::_exit(0);
    }
    return;
  }
  m_thread = std::thread([this, port, head = std::move(head), options] { flood(port, head, options, m_stop, m_made); });
}

HeadFlood::~HeadFlood() {
  if (m_child > 0) {
    ::kill(m_child, SIGKILL);
    int status = 0;
    ::waitpid(m_child, &status, 0);
  }
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace zolt::test
