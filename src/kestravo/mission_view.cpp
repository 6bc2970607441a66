/*
 * Builds JSON from the stored rows and the runner's live session tables and writes to neither. The
 * list loads the tasks of each mission just to count them, while the single view puts rows and
 * live sessions side by side. Both do their reading under one hold of the database lock. A load
 * that fails ends the whole call with its error, apart from the review, which falls back to null.
 */
#include "kestravo/mission_view.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"
#include "git/worktree_records.h"
#include "kestravo/record_json.h"
#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

Json tasks_json(const std::vector<KestravoTask>& tasks) {
  Json out = Json::array();
  for (const auto& task : tasks) out.push_back(task_to_json(task));
  return out;
}

Json edges_json(const std::vector<KestravoEdge>& edges) {
  Json out = Json::array();
  for (const auto& edge : edges) out.push_back(edge_to_json(edge));
  return out;
}

// Takes its own copy of the list, so the reversal in place leaves the caller's order alone.
Json events_oldest_first(std::vector<KestravoEvent> events) {
  std::reverse(events.begin(), events.end());
  Json out = Json::array();
  for (const auto& event : events) out.push_back(event_to_json(event));
  return out;
}

// Keyed by task id. A task with no live session has no key at all, so readers must test for the
// key and not for null.
Json sessions_json(const RunnerTables& tables, const std::vector<KestravoTask>& tasks) {
  Json out = Json::object();
  for (const auto& task : tasks) {
    if (const auto found = tables.taskSessions.find(task.id); found != tables.taskSessions.end()) {
      out[task.id] = found->second;
    }
  }
  return out;
}

// A review row that is gone or unreadable shows as no review; the mission itself is still shown.
Json review_json(store::Connection& db, const KestravoMission& mission) {
  if (!mission.worktreeMission) return Json(nullptr);
  const auto row = git::worktree_mission_get(db, *mission.worktreeMission);
  return row ? git::mission_json(*row) : Json(nullptr);
}

}  // namespace

// Pending and ready tasks show up in the total alone. For one done, one running, one verifying,
// one failed and one ready task the result is total 5, done 1, busy 2, stopped 1, and the fifth is
// what remains after subtracting.
TaskCounts count_tasks(const std::vector<KestravoTask>& tasks) {
  TaskCounts counts;
  for (const auto& task : tasks) {
    ++counts.total;
    // Without a default case, a compiler can warn here when a new state is added.
    switch (task.state) {
      case TaskState::Done:
        ++counts.done;
        break;
      case TaskState::Running:
      case TaskState::Verifying:
        ++counts.busy;
        break;
      case TaskState::Blocked:
      case TaskState::Failed:
      case TaskState::Cancelled:
        ++counts.stopped;
        break;
      case TaskState::Pending:
      case TaskState::Ready:
        break;
    }
  }
  return counts;
}

Json task_counts_to_json(const TaskCounts& counts) {
  Json out = Json::object();
  out["total"] = counts.total;
  out["done"] = counts.done;
  out["busy"] = counts.busy;
  out["stopped"] = counts.stopped;
  return out;
}

Result<Json> mission_list(AgentHost& host) {
  Json out = Json::array();
  const auto folder = host.workspace_folder();
  if (!folder) return out;
  const auto database = host.database();
  auto db = database->lock();
  const auto missions = TRY(kestravo_missions_of_folder(*db, base::lossy_utf8(*folder)));
  for (const auto& mission : missions) {
    const auto tasks = TRY(kestravo_tasks_load(*db, mission.id));
    Json summary = Json::object();
    summary["mission"] = mission_to_json(mission);
    summary["counts"] = task_counts_to_json(count_tasks(tasks));
    out.push_back(std::move(summary));
  }
  return out;
}

Result<Json> mission_view(KestravoState& planner, AgentHost& host, std::string_view id) {
  const auto database = host.database();
  // The runner lock comes before the database lock, as in outcome handling, which already holds
  // the runner tables when it locks the database. Taking them the other way round could deadlock.
  // Both stay held to the end, so sessions and rows belong to the same moment.
  auto runner = planner.lock_runner();
  auto db = database->lock();
  const auto mission = TRY(kestravo_mission_get(*db, id));
  const auto tasks = TRY(kestravo_tasks_load(*db, id));
  Json out = Json::object();
  out["mission"] = mission_to_json(mission);
  out["tasks"] = tasks_json(tasks);
  out["edges"] = edges_json(TRY(kestravo_edges_load(*db, id)));
  out["events"] = events_oldest_first(TRY(kestravo_events_recent(*db, id, kViewEvents)));
  out["sessions"] = sessions_json(*runner, tasks);
  // Unlike the task sessions, this key is present even without a session, with null as its value.
  const auto planner_session = runner->missionSessions.find(mission.id);
  out["plannerSession"] =
      planner_session == runner->missionSessions.end() ? Json(nullptr) : Json(planner_session->second);
  out["review"] = review_json(*db, mission);
  return out;
}

}  // namespace zolt::kestravo
