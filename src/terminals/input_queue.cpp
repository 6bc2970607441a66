#include "terminals/input_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace zolt::terminals {

namespace {

// One write hands the pty at most this much; the kernel takes a few KiB at a time anyway.
constexpr std::size_t kWriteSlice = 64 * 1024;

}  // namespace

InputQueue::InputQueue(base::UniqueFd fd, std::size_t capacity)
    : m_fd(std::move(fd)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_capacity(capacity) {}

InputQueue::Push InputQueue::push(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return Push::Failed;
  if (m_closed.load()) return Push::Closed;
  if (bytes.empty()) return Push::Queued;
  if (bytes.size() > m_capacity - m_bytes) return Push::Full;
  if (m_chunks.empty() && !m_writing) {
    // Nothing is waiting and the writer is idle: the bytes go straight out (without waiting, the
    // descriptor being non-blocking), so a keystroke costs no hand-over to the writer thread.
    while (!bytes.empty()) {
      const ssize_t put = ::write(m_fd.get(), bytes.data(), std::min(bytes.size(), kWriteSlice));
      if (put > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(put));
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && errno == EAGAIN) {
        break;
      } else {
        m_failure = put < 0 ? errno : EIO;
        return Push::Failed;
      }
    }
    if (bytes.empty()) return Push::Queued;
  }
  m_chunks.emplace_back(bytes);
  m_bytes += bytes.size();
  m_changed.notify_one();
  return Push::Queued;
}

void InputQueue::close() {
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

std::optional<int> InputQueue::failure() const {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

std::size_t InputQueue::pending() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void InputQueue::fail(int err) {
  {
    std::lock_guard lock(m_mutex);
    m_failure = err;
    m_chunks.clear();
    m_bytes = 0;
  }
  close();
}

// Waits until the pty takes more input or the queue closes; false when it closed.
bool InputQueue::wait_writable() {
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

void InputQueue::run() {
  while (true) {
    std::string chunk;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_closed.load() || !m_chunks.empty(); });
      if (m_closed.load()) return;
      // The chunk stays counted in m_bytes until it is written, so the bound covers it too.
      chunk = std::move(m_chunks.front());
      m_chunks.pop_front();
      m_writing = true;
    }
    std::string_view rest = chunk;
    while (!rest.empty()) {
      if (m_closed.load()) return;
      const ssize_t put = ::write(m_fd.get(), rest.data(), std::min(rest.size(), kWriteSlice));
      if (put > 0) {
        rest.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        if (!wait_writable()) return;
        continue;
      }
      fail(put < 0 ? errno : EIO);
      return;
    }
    std::lock_guard lock(m_mutex);
    m_writing = false;
    // A close while this chunk was written has already zeroed the count.
    if (!m_closed.load()) m_bytes -= chunk.size();
  }
}

}  // namespace zolt::terminals
