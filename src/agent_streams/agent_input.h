// AgentInput: the lines waiting for an agent's standard input, written out by the session's own writer
// thread, so that no command ever waits on an agent that does not read.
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

namespace zolt::agent_streams {

// Room for a message with several large attachments; an agent that reads nothing fills it and
// further lines are refused rather than held.
inline constexpr std::size_t kAgentInputBytes = 64u << 20;

class AgentInput {
 public:
  enum class Push { Queued, Full, Closed, Failed };

  // `fd` is the writing end of the agent's standard input; the queue owns it and makes it non-blocking.
  AgentInput(base::UniqueFd fd, std::size_t capacity);
  AgentInput(const AgentInput&) = delete;
  AgentInput& operator=(const AgentInput&) = delete;

  // Queues all of `bytes` or none of them, without waiting; lines go out whole, in the order of the calls.
  Push push(std::string_view bytes);
  // Drops whatever is still queued and stops the writer; later pushes answer Closed. The descriptor
  // is closed as soon as the writer has let go of it, so the agent sees the end of its input.
  void close();
  // The system's error (errno) that stopped the writer, when one did.
  std::optional<int> failure() const;
  // Bytes queued and not yet written.
  std::size_t pending() const;

  // The writer thread's body: writes queued bytes as the pipe takes them until the queue closes or a
  // write fails. A broken pipe is an error of this queue, never a signal to the program.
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
  std::size_t m_bytes = 0;
  std::atomic<bool> m_closed{false};
  std::optional<int> m_failure;
};

// The session's share of the queue: dropping it closes the queue at once, even while the writer thread
// still holds the queue itself.
class AgentInputHandle {
 public:
  explicit AgentInputHandle(std::shared_ptr<AgentInput> queue) : m_queue(std::move(queue)) {}
  AgentInputHandle(const AgentInputHandle&) = delete;
  AgentInputHandle& operator=(const AgentInputHandle&) = delete;
  ~AgentInputHandle() { m_queue->close(); }
  AgentInput& queue() const { return *m_queue; }

 private:
  std::shared_ptr<AgentInput> m_queue;
};

}  // namespace zolt::agent_streams
