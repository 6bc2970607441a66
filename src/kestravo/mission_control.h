// Ending and reviving missions: cancel stops a mission's sessions and verification commands and cancels
// what has not finished; resume sends a cancelled or failed mission back to work; delete removes a mission
// that is not at work, with everything the store keeps of it. Worktrees and review branches stay.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// Blocking (sessions are stopped and waited for): call them off the event loop. Each holds the runner
// lock from before the mission is read to after its last write.
Result<void> cancel_mission(KestravoState& planner, AgentHost& host, std::string_view id);
Result<void> resume_mission(KestravoState& planner, AgentHost& host, std::string_view id);
Result<void> delete_mission(KestravoState& planner, AgentHost& host, std::string_view id);

// SIGKILL to the process group `pid` leads, else to the process alone; ids below 2 are never signalled.
// The caller holds the lock of the verification processes, so the verification thread has not yet
// reaped the process (it clears its entry first) and the id cannot name another process.
void kill_verification_process(pid_t pid);

// "the previous attempt ended ({reason})." with the task's error (else "it was {state}"), its final full
// stops removed.
std::string resume_note(const std::optional<std::string>& error, std::string_view state_text);

}  // namespace zolt::kestravo
