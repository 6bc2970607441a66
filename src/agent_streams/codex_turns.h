// Codex chat sessions: no process between messages; every user message runs one `codex exec --json`
// turn whose events are translated into stream-json and take the same road as Claude Code's.
//
// All of a CodexSession's fields are guarded by its ChatSession's `session_lock`, which is held for a
// whole turn start, for each translated batch the reader passes on, and for the whole end of a turn
// including the start of the next waiting one: a message never slips in while a turn ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_streams/codex_record.h"
#include "agent_streams/codex_settings.h"
#include "agent_streams/registry.h"
#include "agent_streams/session.h"
#include "agent_streams/session_launch.h"
#include "base/json.h"
#include "base/result.h"

namespace zolt::agent_streams {

// The running `codex exec` of a session.
struct CodexTurn {
  std::vector<std::string> image_files;  // deleted when the turn ends
  bool owns_group = false;               // the child leads its own process group
  pid_t pid = 0;
  std::shared_ptr<ChildHandle> child;  // shared with the reader, which waits on it
};

// A message or a conversation reset that arrived while a turn ran.
struct QueuedTurn {
  std::string text;
  std::vector<ChatImage> images;
  bool reset = false;
};

class CodexSession : public TurnEngine {
 public:
  CodexSession(std::string program_path, std::vector<std::string> program_args, std::string folder,
               CodexSettings turn_settings, std::vector<EnvEntry> env_fixes)
      : program(std::move(program_path)),
        base_args(std::move(program_args)),
        cwd(std::move(folder)),
        settings(std::move(turn_settings)),
        fixes(std::move(env_fixes)) {}

  Result<void> send(const std::shared_ptr<ChatSession>& session, std::string text,
                    std::vector<ChatImage> attachments) override;
  void stop(const std::shared_ptr<ChatSession>& session) override;

  const std::string program;
  const std::vector<std::string> base_args;  // before "exec"
  const std::string cwd;
  // Read when a turn starts; the controls change it for the turns after the running one.
  CodexSettings settings;
  const std::vector<EnvEntry> fixes;  // the application's clean-up of every child environment

  std::deque<QueuedTurn> waiting;
  std::optional<CodexTurn> current;
  PendingRecord record;
  bool interrupted = false;
  bool stopped = false;
};

// The Codex part of a session, or nothing for a Claude Code session.
CodexSession* codex_part(ChatSession& session);

// Registers a Codex session under `id` in the state idle, with `info` (the Codex capabilities) as its
// info, and starts the launch's initial prompt as its first turn. A first turn that cannot start takes
// the session out again and answers that failure.
Result<ChatSessionInfo> register_chat_session(ChatSessionRegistry& registry, std::uint32_t id, SessionLaunch launch,
                                              CodexSettings settings, Json info, std::optional<ChatListener> listener);

// Starts a turn for the message, or queues it behind the running one (it shows at once either way):
// Terminal "not a Codex session", Terminal "the agent is not running" once stopped, or the start's error.
Result<void> codex_turn_start(const std::shared_ptr<ChatSession>& session, std::string text,
                              std::vector<ChatImage> images);

// Kills the running turn, which then ends as interrupted; nothing when no turn runs. Answers whether a
// turn was interrupted, or Terminal "not a Codex session".
Result<bool> codex_turn_interrupt(ChatSession& session);

// Starts a new conversation now when no turn runs, else queues the reset behind the messages already
// waiting. Terminal "not a Codex session" for a Claude Code session.
Result<void> codex_conversation_clear(const std::shared_ptr<ChatSession>& session);

// Forgets the thread id and the unrecorded events and tells the listeners (a "conversation_reset"
// message and a "clear" result). The caller holds `session_lock`.
void chat_session_reset(ChatSession& session, CodexSession& codex);

// Changes the settings the next turns start with (the running turn keeps its own) and shows them in
// the session's info under "turn"; listeners hear a state event so that they read it again.
// Terminal "not a Codex session" for a Claude Code session.
Result<void> codex_change_settings(ChatSession& session, const std::function<void(CodexSettings&)>& change);

// {"effort", "model", "planMode", "sandbox"}: what the next turn of a session runs with.
Json codex_turn_settings_json(const CodexSettings& settings);

// SIGKILL to the turn's child and its group, only while the child has not been reaped, so a pid the
// system may have handed to another process is never signalled.
void kill_agent_process(CodexTurn& turn);

}  // namespace zolt::agent_streams
