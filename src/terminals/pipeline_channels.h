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

namespace zolt::terminals {

class ChunkQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { Value, Timeout, Closed };
  explicit ChunkQueue(std::size_t capacity = 1024) : m_capacity(capacity) {}

  // Blocks while full; false when the receiving side is gone.
  bool push(std::string chunk);
  // The sender has finished; the receiver drains what is left.
  void close_sender();
  // The receiver is gone; senders stop.
  void close_receiver();
  // Waits for a chunk until `deadline` (forever without one). `arrived`, when given, receives the
  // time the chunk was pushed, so that a batch's window runs from its first chunk's arrival rather
  // than from whenever the receiver got round to it.
  Status pop(std::string& out, std::optional<Clock::time_point> deadline = std::nullopt,
             Clock::time_point* arrived = nullptr);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::pair<std::string, Clock::time_point>> m_chunks;
  std::size_t m_capacity;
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
