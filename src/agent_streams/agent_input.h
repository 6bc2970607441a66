// AgentInput: the lines waiting for an agent's standard input, written out by the session's own writer
// thread, so that no command ever waits on an agent that does not read.
#pragma once

#include <cstddef>

#include "base/write_queue.h"

namespace zolt::agent_streams {

// Room for a message with several large attachments; an agent that reads nothing fills it and
// further lines are refused rather than held.
inline constexpr std::size_t kAgentInputBytes = 64u << 20;

// The writing end of the agent's standard input: lines go out whole, in the order of the calls, and the
// descriptor is closed as soon as the writer has let go of it, so the agent sees the end of its input.
class AgentInput : public base::WriteQueue {
 public:
  AgentInput(base::UniqueFd fd, std::size_t capacity) : WriteQueue(std::move(fd), capacity, Peer::Pipe) {}
};

// The session's share of the queue: dropping it closes the queue at once.
using AgentInputHandle = base::WriteQueueHandle<AgentInput>;

}  // namespace zolt::agent_streams
