// The hand-overs between a terminal's threads: text chunks from the reader to the forwarder (bounded),
// the exit code from the waiter to the forwarder, and the forwarder's "ended" signal to the waiter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolt::terminals {

class ChunkQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { Value, Timeout, Closed };
  explicit ChunkQueue(std::size_t capacity = 1024) : m_capacity(capacity) {}

  // Blocks while full; false when the receiving side is gone.
  bool push(std::string chunk);
  // The same, and `chunk` comes back empty with the storage of a chunk the receiver has taken, when
  // one is spare: a flooding reader's buffers go round instead of being allocated on one thread and
  // freed on another for every read. The spares go once the receiver finds the queue empty.
  bool push_and_reuse(std::string& chunk);
  // The sender has finished; the receiver drains what is left.
  void close_sender();
  // The receiver is gone; senders stop.
  void close_receiver();
  // Waits for a chunk until `deadline` (forever without one). `arrived`, when given, receives the
  // time the chunk was pushed, so that a batch's window runs from its first chunk's arrival rather
  // than from whenever the receiver got round to it.
  Status pop(std::string& out, std::optional<Clock::time_point> deadline = std::nullopt,
             Clock::time_point* arrived = nullptr);
  // Appends chunks to `batch` until it holds `limit` bytes or more (it may pass the limit by one
  // chunk), `deadline` has passed, or the sender has closed and nothing is left. The receiver waits
  // once for that, not once per chunk: the sender wakes it only when enough bytes wait (or the queue
  // is full, or it closes). Chunks already waiting at the deadline are still taken. Answers Value
  // for a batch that reached the limit, Timeout at the deadline, Closed once the sender has closed
  // and every chunk is taken.
  Status collect(std::string& batch, std::size_t limit, Clock::time_point deadline);

 private:
  bool push_chunk(std::string& chunk, bool reuse);
  // Whether the waiting receiver has what it waits for (under the lock).
  bool receiver_satisfied() const;

  std::mutex m_mutex;
  std::condition_variable m_has_chunks;  // the receiver waits here
  std::condition_variable m_has_room;    // a sender of a full queue waits here
  std::deque<std::pair<std::string, Clock::time_point>> m_chunks;
  // Emptied chunks kept for the sender, none larger than a read, their room bounded all together.
  std::vector<std::string> m_spare;
  std::size_t m_spare_bytes = 0;
  std::size_t m_capacity;
  std::size_t m_bytes = 0;         // the bytes of the chunks waiting
  std::size_t m_wanted_bytes = 0;  // what the waiting receiver waits for; 0 while none waits
  bool m_sender_waiting = false;
  bool m_sender_closed = false;
  bool m_receiver_closed = false;
};

// One optional exit code, sent at most once.
class ExitSlot {
 public:
  void send(std::optional<std::uint32_t> code);
  void close();
  // The code when one was sent in time; nothing on time-out or when closed without a code.
  std::optional<std::uint32_t> wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<std::optional<std::uint32_t>> m_code;
  bool m_closed = false;
};

// Whether a terminal floods, as its forwarder judges it from its batches; the reader follows. While it
// floods both run at the background priority, otherwise at the program's.
struct OutputPriority {
  std::atomic<bool> flooding{false};
};

// A one-way latch.
class Latch {
 public:
  void set();
  void wait();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

}  // namespace zolt::terminals
