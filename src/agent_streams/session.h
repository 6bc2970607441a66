// ChatSession: one stream session with its locks, its replay ring and, for Claude Code, its process.
//
// Locks, where one is held while another is taken: the registry lock before `info_lock` (listing);
// `session_lock` before every other lock of the session; `events_lock` before `info_lock` (a view's
// attach, a user message); `info_lock` before `pending_lock` (message handling) and before
// `process_lock` (a user message); `process_lock` or `session_lock` before a child handle's lock. Events are recorded
// only after `info_lock` and `pending_lock` are let go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent_streams/agent_input.h"
#include "agent_streams/chat_event.h"
#include "agent_streams/session_info.h"
#include "agent_streams/session_launch.h"
#include "base/json.h"
#include "base/process.h"
#include "base/result.h"
#include "terminals/pty.h"

namespace zolt::agent_streams {

// The replay keeps this many events; older ones are dropped first.
inline constexpr std::size_t kReplayEvents = 5000;

struct EventRing {
  std::deque<ChatEvent> ring;  // oldest first
  std::optional<ChatListener> listener;
  std::optional<ChatObserver> observer;
  // The last standard-error line that held more than white space, trimmed, at most 300 characters.
  std::string stderr_last_line;
  // Bytes of standard error read so far, newlines included.
  std::uint64_t stderr_bytes = 0;
  // The latest non-blank lines, trimmed and cut like the last line, oldest first: a turn's error is
  // told from them, since the very last line is often a caret row or a backtrace frame.
  std::vector<std::string> stderr_recent;
};

// What the session's threads, callbacks and commands read and change; each part behind its own lock.
struct ChatSessionShared {
  ChatSessionShared(ChatSessionInfo record, std::optional<ChatListener> listener, std::optional<ChatObserver> observer,
                    std::optional<SessionExitCallback> exit_callback)
      : info(std::move(record)), on_exit(std::move(exit_callback)) {
    events.listener = std::move(listener);
    events.observer = std::move(observer);
  }

  std::mutex info_lock;  // the shared-state lock
  ChatSessionInfo info;

  std::mutex events_lock;
  EventRing events;

  // The open permission questions: request id to the request object the agent sent.
  std::mutex pending_lock;
  std::unordered_map<std::string, Json> pending;

  // The completion callback, taken out and called once when the session ends.
  std::mutex exit_lock;
  std::optional<SessionExitCallback> on_exit;
  // Set once the session has ended and its completion callback has returned.
  std::atomic<bool> wound_up{false};
};

// The agent process behind its own lock; the stream reader waits on it, stop kills through it.
struct ChildHandle {
  explicit ChildHandle(base::Process child) : process(std::move(child)) {}
  std::mutex lock;
  base::Process process;
};

// A running Claude Code process. Members go in reverse order: the input closes first, then the share
// of the child, and last the armed group guard kills whatever is left of the process group.
struct AgentProcess {
  terminals::ProcessGroupGuard group;
  std::shared_ptr<ChildHandle> child;
  std::unique_ptr<AgentInputHandle> input;
};

struct ChatSession;

// The part of a session that runs one process per turn (Codex). Its engine decides how a message or a
// stop is carried out and takes `session_lock` for its own state; the registry only routes them here.
class TurnEngine {
 public:
  virtual ~TurnEngine() = default;
  virtual Result<void> send(const std::shared_ptr<ChatSession>& session, std::string text,
                            std::vector<ChatImage> attachments) = 0;
  virtual void stop(const std::shared_ptr<ChatSession>& session) = 0;
};

// Members go in reverse order: the shared state first, then the process, then the turn engine.
struct ChatSession {
  std::mutex session_lock;
  // Present exactly for a turn-based (Codex) session; set before the session is registered and never
  // replaced, so reading the pointer needs no lock.
  std::unique_ptr<TurnEngine> codex;

  std::mutex process_lock;
  // The running Claude Code process; taken out by the stream reader when the process has ended.
  std::optional<AgentProcess> process;

  std::shared_ptr<ChatSessionShared> shared;
};

}  // namespace zolt::agent_streams
