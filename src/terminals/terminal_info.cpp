/*
 * Builds the JSON description of a terminal and supplies the clock reading used for its
 * timestamps.
 */
#include "terminals/terminal_info.h"

#include "base/time.h"

namespace zolt::terminals {

// The cast to unsigned relies on the clamp, since a negative reading would wrap to a huge number.
std::uint64_t wall_ms() { return static_cast<std::uint64_t>(base::now_ms_clamped()); }

// The caller passes a record that no other thread changes meanwhile, such as the copy
// terminal_info makes, because no lock is taken here.
Json terminal_info_json(const TerminalInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["title"] = info.title;
  out["program"] = info.program;
  out["args"] = info.args;
  out["cwd"] = info.cwd;
  out["kind"] = info.agent ? "agent" : "shell";
  out["agentId"] = optional_json(info.agent_id);
  out["pid"] = optional_json(info.pid);
  out["startedMs"] = info.started_ms;
  out["running"] = info.running;
  out["exitCode"] = optional_json(info.exit_code);
  out["endedMs"] = optional_json(info.ended_ms);
  out["cols"] = info.cols;
  out["rows"] = info.rows;
  out["profileId"] = optional_json(info.profile_id);
  out["conversationId"] = optional_json(info.conversation_id);
  out["worktreeId"] = optional_json(info.worktree_id);
  if (info.launch_outcome) out["launchOutcome"] = *info.launch_outcome;
  out["lastInputMs"] = optional_json(info.last_input_ms);
  out["lastOutputMs"] = optional_json(info.last_output_ms);
  out["lastOwnOutputMs"] = optional_json(info.last_own_output_ms);
  // Without hook state the key stays, holding null, unlike launchOutcome.
  out["hook"] = info.hook ? *info.hook : Json();
  return out;
}

}  // namespace zolt::terminals
