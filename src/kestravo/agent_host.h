// AgentHost: the planner's one way to the rest of the program — the database, the data folder, the open
// workspace's folder and trust, and its agents' chat sessions (start, send, stop, running?).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agents/agent_mode.h"
#include "base/result.h"

namespace zolt {
struct AppState;
namespace store {
class Database;
}
}  // namespace zolt

namespace zolt::kestravo {

struct StreamWatch;

// The start of a planner or worker chat session.
struct SessionStart {
  std::string engine;  // "claude" or "codex"
  std::string prompt;  // the session's first user message
  std::string title;   // "KESTRAVO planner", or a worker's own title
  std::string missionId;
  // The worktree the session works in; none: the default working folder.
  std::optional<std::string> worktreeId;
  // A conversation of the agent program to continue; none starts a new one.
  std::optional<std::string> conversation;
  // None: the agent program's own default. A planner session (its watch is not a worker's) always runs
  // read-only whatever is asked here: see AgentHost::start_session.
  std::optional<agents::AgentMode> mode;
};

struct StartedSession {
  // The new session's conversation id when it is already known.
  std::optional<std::string> conversation;
  std::uint32_t session = 0;
};

// Any thread may call a host, several at the same time. The session operations take the stream-session
// registry's lock for their look-ups; start_session and stop_session may write to the database
// themselves, so they are never called with the database lock held. Holding the planner's runner lock
// is fine: no host operation takes it.
class AgentHost {
 public:
  virtual ~AgentHost() = default;

  // The application's one database connection and its lock; lock it around each group of statements.
  virtual std::shared_ptr<store::Database> database() = 0;
  virtual std::string data_folder() = 0;
  // The open workspace's first root folder, or none when no workspace is open.
  virtual std::optional<std::string> workspace_folder() = 0;
  // True only when the open workspace is trusted; false with no workspace or an unreadable trust.
  virtual bool workspace_trusted() = 0;

  // Starts a chat session with `watch` as its event callback and emits "composer-changed" for the new
  // session's pane ("session-{id}"). The error of the chat start comes back unchanged. A planner
  // session is started read-only (Claude Code in plan mode, Codex in its read-only sandbox), since it
  // works in the user's own checkout.
  virtual Result<StartedSession> start_session(SessionStart start, std::shared_ptr<StreamWatch> watch) = 0;
  // Hands `text` to a running session as the user's next message.
  virtual Result<void> send_message(std::uint32_t session, const std::string& text) = 0;
  // Stops a session; an unknown id is nothing to stop.
  virtual void stop_session(std::uint32_t session) = 0;
  // Whether the session's agent still runs; false for an unknown id.
  virtual bool session_running(std::uint32_t session) = 0;
};

// The application's host for a command or a thread that has the state at hand: it keeps a reference
// to `state`, which lives for the whole run.
std::shared_ptr<AgentHost> agent_host(AppState& state);

// The application's host for the background driver: it finds AppState in the framework's state store
// anew on every call. The set-up registers the state before it builds this host.
std::shared_ptr<AgentHost> application_agent_host();

}  // namespace zolt::kestravo
