// The queue between a chat session's listener and the forwarder thread of one channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zolt::chat {

// First in, first out, one writer side (the listener) and one reader side (the forwarder). It is not
// bounded: the session records events under its events lock and must never wait for the page. The
// forwarder drains it in batches, so it only grows while the page itself stops taking messages.
template <typename Event>
class EventQueue {
 public:
  // Appends; once either side has closed, the event is let go.
  void push(Event event) {
    std::unique_lock lock(m_mutex);
    if (m_closed) return;
    m_events.push_back(std::move(event));
    const bool wake = m_wake_at != 0 && m_events.size() >= m_wake_at;
    lock.unlock();
    if (wake) m_changed.notify_one();
  }

  // No more events will come (the listener went) or be taken (the forwarder could not start).
  void close() {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_changed.notify_all();
  }

  // Waits without a time limit for the first event; nothing once the queue is closed and empty.
  std::optional<Event> wait_first() {
    std::unique_lock lock(m_mutex);
    m_wake_at = 1;
    m_changed.wait(lock, [&] { return !m_events.empty() || m_closed; });
    m_wake_at = 0;
    if (m_events.empty()) return std::nullopt;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    return event;
  }

  // Moves waiting events into `batch` until it holds `limit`; waits for more until `deadline` while
  // none is waiting. Answers when the batch is full, or the queue is empty at or after the deadline,
  // or it is closed and empty. Events already waiting are taken even after the deadline. While it
  // waits, the writer wakes it only once enough events wait to fill the batch: one wake-up per batch
  // instead of one per event.
  void fill(std::vector<Event>& batch, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    while (batch.size() < limit) {
      if (m_events.empty()) {
        if (m_closed) return;
        const std::size_t wanted = limit - batch.size();
        m_wake_at = wanted;
        m_changed.wait_until(lock, deadline, [&] { return m_events.size() >= wanted || m_closed; });
        m_wake_at = 0;
        if (m_events.empty()) return;
      }
      while (!m_events.empty() && batch.size() < limit) {
        batch.push_back(std::move(m_events.front()));
        m_events.pop_front();
      }
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Event> m_events;
  bool m_closed = false;
  // While the reader waits: how many waiting events make the writer wake it (0: it does not wait).
  std::size_t m_wake_at = 0;
};

}  // namespace zolt::chat
