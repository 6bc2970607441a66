// The start-up repair of missions and tasks that were at work when the program last stopped.
#include "kestravo/detail/savepoint.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

constexpr const char* kTaskClosed = "ZOLTMIRVA closed while the task ran";
constexpr const char* kMissionClosed = "ZOLTMIRVA closed while the mission ran; resume it to continue";
constexpr const char* kMissionClosedEvent = "ZOLTMIRVA closed while the mission ran";

// One mission with its tasks and its log entry, together or not at all.
Result<void> cancel_mission(store::Connection& db, const KestravoMission& mission) {
  auto savepoint = TRY(detail::Savepoint::begin(db));
  // A task row that cannot be read still lets the mission itself be cancelled: left running, it would
  // look as if it were at work with no session behind it.
  auto tasks = kestravo_tasks_load(db, mission.id);
  if (tasks) {
    for (const KestravoTask& task : *tasks) {
      if (task.state != TaskState::Ready && task.state != TaskState::Running && task.state != TaskState::Verifying) {
        continue;
      }
      TRY(kestravo_task_set_state(db, task.id, TaskState::Cancelled, std::string(kTaskClosed)));
    }
  }
  TRY(kestravo_mission_set_state(db, mission.id, MissionState::Cancelled, std::string(kMissionClosed)));
  TRY(kestravo_event_add(db, mission.id, std::nullopt, "interrupted", std::string(kMissionClosedEvent)));
  TRY(savepoint.commit());
  if (!tasks) return std::unexpected(std::move(tasks).error());
  return {};
}

}  // namespace

Result<void> kestravo_repair_after_crash(store::Connection& db) {
  // Unreadable missions are skipped (and reported by the load); each of the others is repaired even when
  // an earlier one failed, so one bad row cannot leave the rest looking as if they still ran.
  const auto missions = TRY(kestravo_missions_load(
      db, {MissionState::Planning, MissionState::Running, MissionState::Integrating, MissionState::Verifying}));
  Result<void> first_error;
  for (const KestravoMission& mission : missions) {
    auto repaired = cancel_mission(db, mission);
    if (!repaired && first_error) first_error = std::move(repaired);
  }
  return first_error;
}

}  // namespace zolt::kestravo
