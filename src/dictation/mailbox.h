// An unbounded first-in-first-out queue between threads that a receiver can wait on, closed once its
// owner is done with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zolt::dictation {

template <typename T>
class Mailbox {
 public:
  // False when the mailbox is closed: the message is dropped.
  bool push(T message) {
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return false;
      m_queue.push_back(std::move(message));
    }
    m_ready.notify_one();
    return true;
  }

  // The next message, waiting without limit; nothing once the mailbox is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
    return take_front();
  }

  // The next message if one is queued already.
  std::optional<T> try_pop() {
    std::lock_guard lock(m_mutex);
    return take_front();
  }

  // Refuses every later push; the receiver still gets what was queued before.
  void close() {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_ready.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
  }

 private:
  std::optional<T> take_front() {
    if (m_queue.empty()) return std::nullopt;
    T message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<T> m_queue;
  bool m_closed = false;
};

}  // namespace zolt::dictation
