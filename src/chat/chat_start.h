// Starting a chat session: the trust check, the launch preparation shared with terminal launches, the
// engine's rules and command line, the teammate's run, the session start and the audit line.
#pragma once

#include <optional>
#include <string>

#include "agent_launch/launch_preparation.h"
#include "agent_streams/session_info.h"
#include "agent_streams/session_launch.h"
#include "base/result.h"
#include "core/app_state.h"

namespace zolt::chat {

// The arguments every Claude Code chat session starts with, before its own.
inline constexpr const char* kClaudeStreamArgs[] = {
    "--print",
    "--output-format=stream-json",
    "--input-format=stream-json",
    "--verbose",
    "--replay-user-messages",
    "--include-partial-messages",
    "--permission-prompt-tool=stdio",
};

inline constexpr const char* kUntrustedChatMessage =
    "The chat view runs the agent without its own folder trust prompt, so it needs a folder you trust: trust "
    "this folder, or use the terminal view.";

struct ChatStartOptions {
  // The session's title (and label) instead of the prepared one.
  std::optional<std::string> title;
  // The session's first listener (the view's channel).
  std::optional<agent_streams::ChatListener> listener;
  // Sees every event of the session, before the listener.
  std::optional<agent_streams::ChatObserver> observer;
};

// Starts a Claude Code or Codex chat session in the open, trusted workspace and registers it under a
// new session number. Blocking: run it off the event loop. A start that fails leaves no session and no
// open teammate run behind.
Result<agent_streams::ChatSessionInfo> chat_session_start(AppState& state, agent_launch::AgentLaunchRequest request,
                                                          ChatStartOptions options = {});

}  // namespace zolt::chat
