// The two state machines of the planner: mission and task states, their text forms and the changes
// each state allows. The store checks every state change against these tables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "agents/agent_mode.h"
#include "base/result.h"

namespace zolt::kestravo {

// In this order (the order is also that of the text table).
enum class MissionState { Draft, Planning, Ready, Running, Integrating, Verifying, Done, Failed, Cancelled };
enum class TaskState { Pending, Ready, Running, Verifying, Done, Blocked, Failed, Cancelled };

inline constexpr std::array<MissionState, 9> kAllMissionStates = {
    MissionState::Draft,   MissionState::Planning,    MissionState::Ready,
    MissionState::Running, MissionState::Integrating, MissionState::Verifying,
    MissionState::Done,    MissionState::Failed,      MissionState::Cancelled};
inline constexpr std::array<TaskState, 8> kAllTaskStates = {
    TaskState::Pending, TaskState::Ready,   TaskState::Running, TaskState::Verifying,
    TaskState::Done,    TaskState::Blocked, TaskState::Failed,  TaskState::Cancelled};

// "draft", "planning", ... as stored and sent to the interface.
std::string_view mission_state_text(MissionState state);
std::string_view task_state_text(TaskState state);

// Exact (letter case counts); anything else is Internal "unknown mission state {text}" /
// "unknown task state {text}".
Result<MissionState> mission_state_from_text(std::string_view text);
Result<TaskState> task_state_from_text(std::string_view text);

// Whether the transition tables allow the change; a change to the same state never is.
bool mission_can_become(MissionState from, MissionState to);
bool task_can_become(TaskState from, TaskState to);

// The refusals the store answers for a forbidden change: Conflict "a mission that is {} cannot become {}"
// and "a task that is {} cannot become {}".
AppError mission_transition_error(MissionState from, MissionState to);
AppError task_transition_error(TaskState from, TaskState to);

// The workers' permission mode; none means the agent program's own default.
using WorkerMode = std::optional<agents::AgentMode>;

// No text gives no mode; "manual", "editAuto", "plan", "auto" give the mode; anything else is Internal
// "unknown mode {text}".
Result<WorkerMode> agent_mode_from_text(const std::optional<std::string_view>& text);

// The text form of a mode, or none.
std::optional<std::string> worker_mode_text(const WorkerMode& mode);

}  // namespace zolt::kestravo
