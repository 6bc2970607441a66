#include "base/write_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "base/pipe_signal.h"

namespace zolt::base {

namespace {

// One write hands the peer at most this much; the kernel takes a few KiB at a time anyway.
constexpr std::size_t kWriteSlice = std::size_t{64} * 1024;

}  // namespace

WriteQueue::WriteQueue(UniqueFd fd, std::size_t capacity, Peer peer)
    : m_fd(std::move(fd)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_capacity(capacity), m_peer(peer) {
  if (m_fd) ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
}

bool WriteQueue::write_now(std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(m_fd.get(), bytes.data(), std::min(bytes.size(), kWriteSlice));
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && errno == EAGAIN) {
      return true;
    } else {
      m_failure = put < 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

WriteQueue::Push WriteQueue::push(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return Push::Failed;
  if (m_closed.load()) return Push::Closed;
  if (bytes.empty()) return Push::Queued;
  if (bytes.size() > m_capacity - m_bytes) return Push::Full;
  if (m_peer == Peer::Pty && m_chunks.empty() && !m_writing) {
    if (!write_now(bytes)) return Push::Failed;
    if (bytes.empty()) return Push::Queued;
  }
  m_chunks.emplace_back(bytes);
  m_bytes += bytes.size();
  m_changed.notify_one();
  return Push::Queued;
}

void WriteQueue::close() {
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

std::optional<int> WriteQueue::failure() const {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

std::size_t WriteQueue::pending() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void WriteQueue::fail(int err) {
  {
    std::lock_guard lock(m_mutex);
    m_failure = err;
    m_chunks.clear();
    m_bytes = 0;
  }
  close();
}

// Waits until the peer takes more or the queue closes; false when it closed.
bool WriteQueue::wait_writable() {
  pollfd entries[2] = {{m_fd.get(), POLLOUT, 0}, {m_wake.get(), POLLIN, 0}};
  const nfds_t count = m_wake ? 2 : 1;
  while (!m_closed.load()) {
    // Without a wake descriptor the poll still returns now and then to look at the flag.
    const int ready = ::poll(entries, count, m_wake ? -1 : 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (entries[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  }
  return false;
}

void WriteQueue::run() {
  if (m_peer == Peer::Pipe) block_pipe_signal_in_this_thread();
  bool stopped = false;
  while (!stopped) {
    std::string chunk;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_closed.load() || !m_chunks.empty(); });
      if (m_closed.load()) break;
      // The chunk stays counted until it is written, so the bound covers it too.
      chunk = std::move(m_chunks.front());
      m_chunks.pop_front();
      m_writing = true;
    }
    std::string_view rest = chunk;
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
    std::lock_guard lock(m_mutex);
    m_writing = false;
    // A close while this chunk was written has already zeroed the count.
    if (!stopped && !m_closed.load()) m_bytes -= chunk.size();
  }
  if (m_peer == Peer::Pipe) {
    // The reader sees the end of its input as soon as nobody will write to it any more.
    std::lock_guard lock(m_mutex);
    m_fd.reset();
  }
}

}  // namespace zolt::base
