// SessionLaunch: everything the start of a stream session needs, handed over by its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_streams/chat_event.h"
#include "agents/launch_outcome.h"

namespace zolt::agent_streams {

// One change of the child's environment: a value sets the variable, none removes it.
using EnvEntry = std::pair<std::string, std::optional<std::string>>;

// Called at most once, when the session ends, with the agent's exit code when there is one.
using SessionExitCallback = std::function<void(std::optional<std::int32_t>)>;
// The attached view: takes each event by value. Called under the session's event lock.
using ChatListener = std::function<void(ChatEvent)>;
// Sees every event for the session's whole life. Called under the session's event lock.
using ChatObserver = std::function<void(const ChatEvent&)>;

struct SessionLaunch {
  std::optional<std::int64_t> profile_id;
  std::string program;  // a name looked up on PATH, or a path
  std::vector<std::string> args;
  std::string cwd;
  std::string title;
  std::string agent_id;
  // The application's clean-up for every outside program (child_environment_fixes), applied before
  // `env`; the caller passes them in from the application core.
  std::vector<EnvEntry> fixes;
  std::vector<EnvEntry> env;
  std::optional<std::string> conversation_id;
  std::optional<std::string> worktree_id;
  // The KESTRAVO mission a planner or worker session works for: its turns end in the planner's hands,
  // not the user's.
  std::optional<std::string> mission_id;
  // The first user message, sent once the agent has answered its initialize request.
  std::optional<std::string> initial_prompt;
  std::optional<SessionExitCallback> on_exit;
  std::optional<ChatObserver> observer;
  std::optional<agents::LaunchOutcome> launch_outcome;
};

}  // namespace zolt::agent_streams
