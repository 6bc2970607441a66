// WriteQueue: bytes waiting for a peer that may not read (a pty, a child's standard input), written out
// by a writer thread of their own so that no caller ever waits on the peer. The bound makes a peer that
// reads nothing fill the queue, after which further pushes are refused rather than held.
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

namespace zolt::base {

class WriteQueue {
 public:
  enum class Push { Queued, Full, Closed, Failed };

  enum class Peer {
    // A pty master: a push with nothing waiting is written at once from the caller's thread (the
    // descriptor is non-blocking), so a keystroke costs no hand-over; the descriptor stays open.
    Pty,
    // A pipe: only the writer thread writes, with SIGPIPE blocked (a reader that went away is an error
    // of this queue, never a signal to the program), and it closes the descriptor when it stops so the
    // reader sees the end of its input.
    Pipe,
  };

  // The queue owns `fd` and makes it non-blocking.
  WriteQueue(UniqueFd fd, std::size_t capacity, Peer peer);
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues all of `bytes` or none of them, without waiting: one call's bytes reach the peer together
  // and in the order of the calls.
  Push push(std::string_view bytes);
  // Drops whatever is still queued and stops the writer; later pushes answer Closed.
  void close();
  // The system's error (errno) that stopped the writer, when one did.
  std::optional<int> failure() const;
  std::size_t pending() const;

  // The writer thread's body: writes queued bytes as the peer takes them until the queue closes or a
  // write fails.
  void run();

 private:
  bool wait_writable();
  void fail(int err);
  // Writes what the peer takes now; false (and the queue failed) on an error other than EAGAIN.
  bool write_now(std::string_view& bytes);

  UniqueFd m_fd;
  UniqueFd m_wake;  // eventfd: wakes the writer out of its poll when the queue closes
  const std::size_t m_capacity;
  const Peer m_peer;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_chunks;
  std::size_t m_bytes = 0;  // queued, including the chunk being written
  bool m_writing = false;   // the writer holds a chunk it has not finished
  std::atomic<bool> m_closed{false};
  std::optional<int> m_failure;
};

// An owner's share of a queue: dropping it closes the queue at once, even while the writer thread still
// holds the queue itself.
template <class Queue>
class WriteQueueHandle {
 public:
  explicit WriteQueueHandle(std::shared_ptr<Queue> queue) : m_queue(std::move(queue)) {}
  WriteQueueHandle(const WriteQueueHandle&) = delete;
  WriteQueueHandle& operator=(const WriteQueueHandle&) = delete;
  ~WriteQueueHandle() { m_queue->close(); }
  Queue& queue() const { return *m_queue; }

 private:
  std::shared_ptr<Queue> m_queue;
};

}  // namespace zolt::base
