// InputQueue: what has been typed into one terminal and not yet taken by its program, written out by
// the terminal's own writer thread so that no caller ever waits on the pty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zolt::terminals {

// Generous enough for a paste of several MiB into a program that reads; a program that reads nothing
// fills it and further input is refused rather than held.
inline constexpr std::size_t kInputQueueBytes = 16u << 20;

class InputQueue {
 public:
  enum class Push { Queued, Full, Closed, Failed };

  // `fd` is the pty master, already non-blocking; the queue owns it.
  InputQueue(base::UniqueFd fd, std::size_t capacity);
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Queues all of `bytes` or none of them, without waiting: one call's bytes reach the program
  // together and in the order of the calls.
  Push push(std::string_view bytes);
  // Drops whatever is still queued and stops the writer; later pushes answer Closed.
  void close();
  // The system's error that stopped the writer (errno), when one did.
  std::optional<int> failure() const;
  // Bytes queued and not yet written.
  std::size_t pending() const;

  // The writer: writes queued bytes as the pty takes them until the queue is closed or a write fails.
  void run();

 private:
  bool wait_writable();
  void fail(int err);

  base::UniqueFd m_fd;
  base::UniqueFd m_wake;  // eventfd: wakes the writer out of its poll when the queue closes
  const std::size_t m_capacity;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_chunks;
  std::size_t m_bytes = 0;  // queued, including the chunk being written
  bool m_writing = false;   // the writer holds a chunk it has not finished
  std::atomic<bool> m_closed{false};
  std::optional<int> m_failure;
};

// What a terminal's handles hold: the queue stays open for as long as any copy of the handles lives,
// and dropping the last copy (the terminal ended or was removed) closes it at once, even while the
// writer thread still holds the queue itself.
class InputHandle {
 public:
  explicit InputHandle(std::shared_ptr<InputQueue> queue) : m_queue(std::move(queue)) {}
  InputHandle(const InputHandle&) = delete;
  InputHandle& operator=(const InputHandle&) = delete;
  ~InputHandle() { m_queue->close(); }
  InputQueue& queue() const { return *m_queue; }

 private:
  std::shared_ptr<InputQueue> m_queue;
};

}  // namespace zolt::terminals
