// Plan review: the user edits a waiting plan, has it planned again, or approves it; approval (and a
// resume) gives the mission its worktree mission, under which every task's worktree and the review
// branch are made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/plan.h"
#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// Replaces the plan of a ready mission with the user's (validated before any lock is taken).
Result<void> set_mission_plan(KestravoState& planner, AgentHost& host, std::string_view id,
                              const std::vector<PlannedTask>& plan);

// Throws the plan away and sends the mission back to planning: a ready mission, or a failed or cancelled
// one none of whose tasks ever started. The writes are one transaction.
Result<void> replan_mission(KestravoState& planner, AgentHost& host, std::string_view id);

// Starts a ready mission whose folder is open and trusted. Blocking (git runs): call it off the event loop.
Result<void> approve_mission(KestravoState& planner, AgentHost& host, std::string_view id, bool allow_uncommitted);

// Makes sure the mission has a worktree mission (nothing runs when it has one). The caller holds the
// runner lock; the database lock is taken only around each write, never while git runs.
Result<void> ensure_mission_worktree(AgentHost& host, const KestravoMission& mission, bool allow_uncommitted);

// Whether the folder open in the workspace is the mission's folder: "\" as "/", trailing "/" dropped,
// then equal byte for byte.
bool mission_folder_open(AgentHost& host, std::string_view mission_folder);

// The trust refusal unless the mission's folder is trusted (its own decision or its nearest ancestor's).
Result<void> check_mission_folder_trusted(AgentHost& host, const KestravoMission& mission);

}  // namespace zolt::kestravo
