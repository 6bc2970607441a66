// ChatSessionRegistry: every stream session of the run by id, with look-up, listing, stop and shut-down.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent_streams/session.h"
#include "base/result.h"

namespace zolt::agent_streams {

struct ChatSessionRegistry {
  ChatSessionRegistry() = default;
  ChatSessionRegistry(const ChatSessionRegistry&) = delete;
  ChatSessionRegistry& operator=(const ChatSessionRegistry&) = delete;

  // Held only for look-ups, inserts, removals and copying the records; never while a command waits.
  std::mutex lock;
  // Every session, running or ended, until the chat command that removes it takes it out.
  std::unordered_map<std::uint32_t, std::shared_ptr<ChatSession>> sessions;
  // The number of the last control request id handed out in this run ("zolt-1" is the first).
  std::atomic<std::uint64_t> control_request_counter{0};
  // Bytes an agent's input may hold unread; a parameter so that tests need not fill the shipped amount.
  std::size_t input_queue_bytes = kAgentInputBytes;
  // How often wait_agent_exit looks at the child.
  int exit_poll_ms = 50;
};

// The next control request id of the run: "zolt-" and the counter after adding one.
std::string next_control_request_id(ChatSessionRegistry& registry);

// Puts `session` under `id`; an older entry under the id is replaced and answered.
std::shared_ptr<ChatSession> chat_session_insert(ChatSessionRegistry& registry, std::uint32_t id,
                                                 std::shared_ptr<ChatSession> session);

// Takes the session out of the registry (the chat command that forgets a session); nothing when absent.
std::shared_ptr<ChatSession> chat_session_remove(ChatSessionRegistry& registry, std::uint32_t id);

// The session `id`, or Terminal "no agent session {id}".
Result<std::shared_ptr<ChatSession>> chat_session_get(ChatSessionRegistry& registry, std::uint32_t id);

// A copy of the session's record taken under its shared-state lock.
Result<ChatSessionInfo> chat_session_launch_spec(ChatSessionRegistry& registry, std::uint32_t id);

// A copy of every session's record, by ascending id.
std::vector<ChatSessionInfo> chat_session_infos(ChatSessionRegistry& registry);

// Stops the session: a Claude Code process is killed with its group (the stream reader then ends the
// session when the output has closed); a turn-based session is handed to its engine. Stopping an
// ended session changes nothing; the session stays in the registry.
Result<void> chat_session_stop(ChatSessionRegistry& registry, std::uint32_t id);

// Stops every session, one by one (the application's exit).
void chat_sessions_stop_all(ChatSessionRegistry& registry);

// SIGKILL to the child unless it has been waited for (through its pidfd), then to its group when the
// guard is armed; errors are ignored. The entry stays in place.
void kill_agent_process(AgentProcess& process);

// Waits until the child has exited, looking every `poll_ms` and holding its lock only for the look:
// the exit code, or nothing when a signal ended it or the look failed.
std::optional<std::int32_t> wait_agent_exit(ChildHandle& child, int poll_ms = 50);

}  // namespace zolt::agent_streams
