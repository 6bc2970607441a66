// Mission creation: every setting checked, then the workspace (open, trusted, a repository with a commit,
// no uncommitted changes unless allowed), then the mission stored in planning (no plan) or ready (a plan
// given), in one transaction.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/plan.h"
#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

inline constexpr std::size_t kMaxObjectiveChars = 6000;
inline constexpr std::uint32_t kMaxParallelTasks = 4;
inline constexpr std::uint32_t kMaxCorrectionRounds = 3;
inline constexpr std::size_t kMaxVerifyCommandChars = 500;
inline constexpr std::uint64_t kMinVerifyTimeoutSecs = 10;
inline constexpr std::uint64_t kMaxVerifyTimeoutSecs = 3600;

// The refusal when the open folder is not trusted: the planner's agents get no trust prompt of their own.
inline constexpr const char* kUntrustedMissionMessage =
    "KESTRAVO's agents run without their own folder trust prompt, so a mission needs a folder you trust: trust "
    "this folder first.";

// Checks the settings in their order and answers them normalised: the objective and the command trimmed,
// a blank command as none. Errors are InvalidInput.
Result<MissionConfig> check_mission_config(MissionConfig config);

// Creates the mission and answers it as read back. Blocking (git runs): call it off the event loop.
// Takes the runner lock, then the database lock, only for the store steps.
Result<KestravoMission> create_mission(KestravoState& planner, AgentHost& host, MissionConfig config,
                                       const std::optional<std::vector<PlannedTask>>& plan);

}  // namespace zolt::kestravo
