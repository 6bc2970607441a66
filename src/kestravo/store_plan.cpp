// Replacing and clearing a mission's plan: tasks and edges together, in one transaction.
#include <fmt/format.h>

#include "base/time.h"
#include "kestravo/detail/columns.h"
#include "kestravo/detail/savepoint.h"
#include "kestravo/record_json.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

// Swaps a mission's tasks and edges for a new plan, or removes them. Both public operations call
// delete_plan inside a savepoint that they open and commit; it opens none itself, so a failure
// between its two deletes is taken back by theirs. Replacement builds the new records in memory
// first, then deletes the old plan, inserts tasks and edges and touches the mission, and answers
// those same records without reading them back.
Result<void> delete_plan(store::Connection& db, std::string_view mission_id) {
  for (const char* sql :
       {"DELETE FROM kestravo_edges WHERE mission_id = ?1", "DELETE FROM kestravo_tasks WHERE mission_id = ?1"}) {
    auto statement = TRY(db.prepare(sql));
    TRY(statement.bind(1, mission_id));
    TRY(statement.run());
  }
  return {};
}

}  // namespace

Result<std::vector<KestravoTask>> kestravo_plan_replace(store::Connection& db, std::string_view mission_id,
                                                        const std::vector<PlannedTask>& tasks,
                                                        std::string_view engine) {
  const KestravoMission mission = TRY(kestravo_mission_get(db, mission_id));
  if (mission.state != MissionState::Draft && mission.state != MissionState::Planning &&
      mission.state != MissionState::Ready) {
    return std::unexpected(AppError::conflict("the plan can only change before the mission runs"));
  }
  // One clock reading serves the whole plan, so the tasks and the mission row carry the same
  // updated time.
  const auto now = static_cast<std::uint64_t>(base::now_ms_clamped());
  std::vector<KestravoTask> created;
  created.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // Fields not set here keep the record's defaults, which have to agree with the constants in
    // the insert below, because the caller gets these records and not the stored rows.
    KestravoTask task;
    task.id = task_id_of(mission_id, tasks[i].key);
    task.missionId = std::string(mission_id);
    task.key = tasks[i].key;
    task.position = static_cast<std::uint32_t>(i);
    task.title = tasks[i].title;
    task.detail = tasks[i].detail;
    task.scope = tasks[i].scope;
    task.engine = std::string(engine);
    task.updatedMs = now;
    created.push_back(std::move(task));
  }

  auto savepoint = TRY(detail::Savepoint::begin(db));
  TRY(delete_plan(db, mission_id));
  // The constants fill the columns of a task that has not run: 0 for the rounds, then seven NULLs
  // for worktree, conversation, summary, verification, error, start and finish.
  const std::string insert_sql = fmt::format(
      "INSERT INTO kestravo_tasks ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, ?10)",
      detail::kTaskColumns);
  for (const KestravoTask& task : created) {
    auto insert = TRY(db.prepare(insert_sql));
    TRY(insert.bind_all(task.id, task.missionId, task.key, static_cast<std::int64_t>(task.position), task.title,
                        task.detail, scope_to_json_text(task.scope), task.engine, task_state_text(TaskState::Pending),
                        static_cast<std::int64_t>(now)));
    TRY(insert.run());
  }
  // Edges come after all tasks, so both ends exist even when a task depends on one later in the
  // list. If b depends on a, the edge runs from a to b.
  for (const PlannedTask& task : tasks) {
    for (const std::string& dependency : task.dependsOn) {
      auto insert = TRY(db.prepare("INSERT INTO kestravo_edges (mission_id, from_task, to_task) VALUES (?1, ?2, ?3)"));
      TRY(insert.bind_all(mission_id, task_id_of(mission_id, dependency), task_id_of(mission_id, task.key)));
      TRY(insert.run());
    }
  }
  auto touch = TRY(db.prepare("UPDATE kestravo_missions SET updated_ms = ?2 WHERE id = ?1"));
  TRY(touch.bind_all(mission_id, static_cast<std::int64_t>(now)));
  TRY(touch.run());
  TRY(savepoint.commit());
  return created;
}

// Works in any mission state, unlike the replacement, and leaves the mission's updated time alone.
Result<void> kestravo_plan_clear(store::Connection& db, std::string_view mission_id) {
  auto savepoint = TRY(detail::Savepoint::begin(db));
  TRY(delete_plan(db, mission_id));
  return savepoint.commit();
}

}  // namespace zolt::kestravo
