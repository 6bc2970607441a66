// The start-up repair of missions and tasks that were at work when the program last stopped.
#include "kestravo/detail/savepoint.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

constexpr const char* kTaskClosed = "ZOLTMIRVA closed while the task ran";
constexpr const char* kMissionClosed = "ZOLTMIRVA closed while the mission ran; resume it to continue";
constexpr const char* kMissionClosedEvent = "ZOLTMIRVA closed while the mission ran";

// The ids of the mission's tasks that were at work, read from the two columns alone so that a task row
// broken elsewhere does not keep its sibling tasks from being repaired.
Result<std::vector<std::string>> active_task_ids(store::Connection& db, const std::string& mission_id) {
  auto select = TRY(
      db.prepare("SELECT id FROM kestravo_tasks WHERE mission_id = ?1 AND state IN ('ready', 'running', 'verifying') "
                 "ORDER BY position, id"));
  TRY(select.bind(1, mission_id));
  std::vector<std::string> ids;
  while (TRY(select.step())) ids.push_back(TRY(select.text(0)));
  return ids;
}

// One mission with its tasks and its log entry, in one transaction. A task that cannot be repaired is
// left as it is and its error answered, but the mission and its other tasks are still cancelled: left
// running, the mission would look as if it were at work with no session behind it.
Result<void> cancel_mission(store::Connection& db, const KestravoMission& mission) {
  auto savepoint = TRY(detail::Savepoint::begin(db));
  const auto tasks = TRY(active_task_ids(db, mission.id));
  Result<void> first_error;
  for (const std::string& task : tasks) {
    auto cancelled = kestravo_task_set_state(db, task, TaskState::Cancelled, std::string(kTaskClosed));
    if (!cancelled && first_error) first_error = std::unexpected(std::move(cancelled).error());
  }
  TRY(kestravo_mission_set_state(db, mission.id, MissionState::Cancelled, std::string(kMissionClosed)));
  TRY(kestravo_event_add(db, mission.id, std::nullopt, "interrupted", std::string(kMissionClosedEvent)));
  TRY(savepoint.commit());
  return first_error;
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
