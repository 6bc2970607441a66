#include "agent_streams/agent_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace zolt::agent_streams {

namespace {

constexpr std::size_t kWriteSlice = 64 * 1024;

// Writing to a pipe whose reader has gone raises SIGPIPE in the writing thread, which would end the
// whole program; the writer thread keeps it blocked and sees EPIPE instead.
void block_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

AgentInput::AgentInput(base::UniqueFd fd, std::size_t capacity)
    : m_fd(std::move(fd)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_capacity(capacity) {
  if (m_fd) ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
}

AgentInput::Push AgentInput::push(std::string_view bytes) {
  {
    std::lock_guard lock(m_mutex);
    if (m_failure) return Push::Failed;
    if (m_closed.load()) return Push::Closed;
    if (bytes.empty()) return Push::Queued;
    if (bytes.size() > m_capacity - m_bytes) return Push::Full;
    m_chunks.emplace_back(bytes);
    m_bytes += bytes.size();
  }
  m_changed.notify_one();
  return Push::Queued;
}

void AgentInput::close() {
  std::deque<std::string> dropped;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed.exchange(true)) return;
    dropped.swap(m_chunks);
    m_bytes = 0;
  }
  m_changed.notify_all();
  if (m_wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(m_wake.get(), &one, sizeof one);
  }
}

std::optional<int> AgentInput::failure() const {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

std::size_t AgentInput::pending() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void AgentInput::fail(int err) {
  {
    std::lock_guard lock(m_mutex);
    m_failure = err;
  }
  close();
}

bool AgentInput::wait_writable() {
  pollfd entries[2] = {{m_fd.get(), POLLOUT, 0}, {m_wake.get(), POLLIN, 0}};
  const nfds_t count = m_wake ? 2 : 1;
  while (!m_closed.load()) {
    const int ready = ::poll(entries, count, m_wake ? -1 : 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (entries[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  }
  return false;
}

void AgentInput::run() {
  block_sigpipe();
  while (true) {
    std::string chunk;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_closed.load() || !m_chunks.empty(); });
      if (m_closed.load()) break;
      // The chunk stays counted until it is written, so the bound covers it too.
      chunk = std::move(m_chunks.front());
      m_chunks.pop_front();
    }
    std::string_view rest = chunk;
    bool stopped = false;
    while (!rest.empty() && !stopped) {
      if (m_closed.load()) {
        stopped = true;
        break;
      }
      const ssize_t put = ::write(m_fd.get(), rest.data(), std::min(rest.size(), kWriteSlice));
      if (put > 0) {
        rest.remove_prefix(static_cast<std::size_t>(put));
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && errno == EAGAIN) {
        if (!wait_writable()) stopped = true;
      } else {
        fail(put < 0 ? errno : EIO);
        stopped = true;
      }
    }
    if (stopped) break;
    std::lock_guard lock(m_mutex);
    if (!m_closed.load()) m_bytes -= chunk.size();
  }
  // The agent sees the end of its input as soon as nobody will write to it any more.
  std::lock_guard lock(m_mutex);
  m_fd.reset();
}

}  // namespace zolt::agent_streams
