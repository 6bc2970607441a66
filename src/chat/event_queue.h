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
    const bool wake = m_reader_waiting;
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
    m_reader_waiting = true;
    m_changed.wait(lock, [&] { return !m_events.empty() || m_closed; });
    m_reader_waiting = false;
    if (m_events.empty()) return std::nullopt;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    return event;
  }

  // Moves waiting events into `batch` until it holds `limit`; waits for more until `deadline` while
  // none is waiting. Answers when the batch is full, or the queue is empty at or after the deadline,
  // or it is closed and empty. Events already waiting are taken even after the deadline.
  void fill(std::vector<Event>& batch, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    while (batch.size() < limit) {
      if (m_events.empty()) {
        if (m_closed) return;
        m_reader_waiting = true;
        const bool more = m_changed.wait_until(lock, deadline, [&] { return !m_events.empty() || m_closed; });
        m_reader_waiting = false;
        if (!more || m_events.empty()) return;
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
  bool m_reader_waiting = false;
};

}  // namespace zolt::chat
