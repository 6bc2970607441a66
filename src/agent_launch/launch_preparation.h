// The one preparation every agent start goes through before a process exists: which agent (directly or
// through a teammate), its installed program, the working folder, the conversation, the command-line
// texts and the memory notes; and the small helpers the callers use around the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent_mode.h"
#include "agents/agent_spec.h"
#include "agents/launch_args.h"
#include "agents/launch_outcome.h"
#include "base/result.h"
#include "composer/roster.h"
#include "core/app_state.h"
#include "plugins/memory_prompt.h"

namespace zolt::agent_launch {

// What a caller asks for; the fields carry the command arguments of the same names.
struct AgentLaunchRequest {
  std::optional<std::int64_t> profile_id;
  std::string agent_id;
  std::optional<std::string> cwd;
  std::optional<std::string> task;
  std::optional<std::string> model;
  std::optional<std::string> conversation_id;
  std::optional<std::string> worktree_id;
  std::optional<std::string> mission_id;
  bool resume = false;
  bool fork = false;
  std::optional<agents::AgentMode> mode;
  std::optional<agents::ReasoningEffort> effort;
  // A chat session. A Codex chat gives each turn its sandbox through the configuration, never the
  // terminal's mode arguments, so for it only the effort is checked against the installed version.
  bool chat = false;
};

struct PreparedLaunch {
  std::optional<composer::Teammate> teammate;
  const agents::AgentSpec* spec = nullptr;
  std::string program;
  std::string cwd;
  std::string label;
  plugins::MemoryPrompt memory;
  agents::AgentArgsRequest options;
  // The conversation id the new process will have, as far as it is known.
  std::optional<std::string> conversation_id;
  std::optional<std::string> worktree_id;
  std::optional<agents::LaunchOutcome> launch_outcome;
  // The catalogue's embedded-mode option when the installed version lists it (a terminal launch adds it
  // when its arguments carry configuration overrides).
  std::optional<std::string> embedded_flag;
};

// Reads the database, the open workspace, the detection cache and the file system; writes nothing.
// Blocking: run it off the event loop.
Result<PreparedLaunch> prepare_agent_launch(AppState& state, AgentLaunchRequest request);

// Records the launch of a teammate in agent_runs and answers the run's id; no id (and no row) without
// a teammate.
Result<std::optional<std::int64_t>> insert_agent_run(AppState& state, const PreparedLaunch& prepared);

// Stores `session_id` (a terminal or chat session) as the prepared worktree's session. Never fails: a
// worktree that cannot be linked only loses that hint.
void link_worktree_session(AppState& state, const PreparedLaunch& prepared, std::uint32_t session_id);

// "" for no ids, else "; memory entries 3, 17": appended to the audit detail of a launch.
std::string memory_ids_note(const std::vector<std::int64_t>& ids);

// "{teammate} ({agent})" for a teammate launch, else `text`.
std::string agent_label(const std::optional<composer::Teammate>& teammate, const std::string& text,
                        const agents::AgentSpec& spec);

}  // namespace zolt::agent_launch
