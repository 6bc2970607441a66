/*
 * Translates mission states, task states and worker modes to and from their stored text, and holds
 * the rules for which state may follow which. Reading a text searches the same tables that writing
 * uses, so the two directions cannot drift apart. The transition checks only answer yes or no and
 * change nothing; the matching error functions word a refusal.
 */
#include "kestravo/states.h"

#include <fmt/format.h>

namespace zolt::kestravo {

namespace {

// Indexed by the enumerator's numeric value, so the order here must match the declaration of
// MissionState; the same holds for the task texts and TaskState.
constexpr std::array<std::string_view, 9> kMissionTexts = {"draft",     "planning", "ready",  "running",  "integrating",
                                                           "verifying", "done",     "failed", "cancelled"};
constexpr std::array<std::string_view, 8> kTaskTexts = {"pending", "ready",   "running", "verifying",
                                                        "done",    "blocked", "failed",  "cancelled"};

}  // namespace

std::string_view mission_state_text(MissionState state) {
  return kMissionTexts[static_cast<std::size_t>(state)];
}

std::string_view task_state_text(TaskState state) {
  return kTaskTexts[static_cast<std::size_t>(state)];
}

// The match is exact, including case: "done" is found, "Done" is an error.
Result<MissionState> mission_state_from_text(std::string_view text) {
  for (const MissionState state : kAllMissionStates) {
    if (mission_state_text(state) == text) return state;
  }
  return std::unexpected(AppError::internal(fmt::format("unknown mission state {}", text)));
}

Result<TaskState> task_state_from_text(std::string_view text) {
  for (const TaskState state : kAllTaskStates) {
    if (task_state_text(state) == text) return state;
  }
  return std::unexpected(AppError::internal(fmt::format("unknown task state {}", text)));
}

// No state may follow itself, and done is final. Failed and cancelled missions can be taken up
// again, either by planning anew or by running.
bool mission_can_become(MissionState from, MissionState to) {
  using enum MissionState;
  switch (from) {
    case Draft:
      return to == Planning || to == Ready || to == Cancelled;
    case Planning:
      return to == Ready || to == Failed || to == Cancelled;
    case Ready:
      return to == Planning || to == Running || to == Cancelled;
    case Running:
      return to == Integrating || to == Failed || to == Cancelled;
    case Integrating:
      // Verifying can be skipped: integration may lead straight to done.
      return to == Verifying || to == Done || to == Failed || to == Cancelled;
    case Verifying:
      return to == Done || to == Failed || to == Cancelled;
    case Done:
      return false;
    case Failed:
    case Cancelled:
      return to == Planning || to == Running;
  }
  // Reached only by a value outside the enumerators, which may become nothing.
  return false;
}

// As for missions, no state follows itself and done is final. Blocked, failed and cancelled tasks
// return only to pending, so their dependencies are looked at again before they start.
bool task_can_become(TaskState from, TaskState to) {
  using enum TaskState;
  switch (from) {
    case Pending:
      return to == Ready || to == Blocked || to == Cancelled;
    case Ready:
      return to == Running || to == Blocked || to == Failed || to == Cancelled;
    case Running:
      return to == Verifying || to == Failed || to == Cancelled;
    case Verifying:
      // The way back to running lets a worker correct its work after a failed verification.
      return to == Running || to == Done || to == Failed || to == Cancelled;
    case Done:
      return false;
    case Blocked:
      return to == Pending || to == Cancelled;
    case Failed:
    case Cancelled:
      return to == Pending;
  }
  return false;
}

AppError mission_transition_error(MissionState from, MissionState to) {
  return AppError::conflict(
      fmt::format("a mission that is {} cannot become {}", mission_state_text(from), mission_state_text(to)));
}

AppError task_transition_error(TaskState from, TaskState to) {
  return AppError::conflict(
      fmt::format("a task that is {} cannot become {}", task_state_text(from), task_state_text(to)));
}

// No text is a valid input and gives an empty mode, whereas a text that names no known mode is an
// error.
Result<WorkerMode> agent_mode_from_text(const std::optional<std::string_view>& text) {
  if (!text) return WorkerMode();
  // The stored names are those of the catalogue, compared exactly.
  for (const agents::AgentMode mode : agents::kAllModes) {
    if (agents::mode_name(mode) == *text) return WorkerMode(mode);
  }
  return std::unexpected(AppError::internal(fmt::format("unknown mode {}", *text)));
}

// The inverse of agent_mode_from_text: an empty mode gives no text, so both forms survive a round
// trip.
std::optional<std::string> worker_mode_text(const WorkerMode& mode) {
  if (!mode) return std::nullopt;
  return std::string(agents::mode_name(*mode));
}

}  // namespace zolt::kestravo
