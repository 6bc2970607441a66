// The task rows and the dependency edges.
#include <fmt/format.h>

#include "base/time.h"
#include "kestravo/detail/columns.h"
#include "kestravo/detail/savepoint.h"
#include "kestravo/record_json.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

// Reads and writes the task rows and reads the edges between them. A state change reads the task,
// checks the transition table, writes the new state and then has stamp_state_change set the times
// and the round counter, all under one savepoint. The other setters are single updates through
// update_one, which stamps the updated time but looks at neither the task's state nor its
// existence.
std::int64_t tasks_now() {
  return base::now_ms_clamped();
}

// A template because the setters bind different types: integers, text and optional text. The SQL
// has to place the id at ?1, the value at ?2 and the time at ?3.
template <typename Value>
Result<void> update_one(store::Connection& db, std::string_view sql, std::string_view id, const Value& value) {
  auto update = TRY(db.prepare(sql));
  TRY(update.bind_all(id, value, tasks_now()));
  return update.run();
}

// The times and the round counter that go with a task's new state.
Result<void> stamp_state_change(store::Connection& db, std::string_view id, TaskState before, TaskState after,
                                std::int64_t at) {
  // The switch has no default, so a new state needs a case of its own; without one, sql would
  // still be null at the prepare below.
  const char* sql = nullptr;
  bool with_time = true;
  switch (after) {
    case TaskState::Pending:
      sql = "UPDATE kestravo_tasks SET started_ms = NULL, finished_ms = NULL, rounds = 0 WHERE id = ?1";
      // This statement has no ?2, and binding a place that does not exist is an error in SQLite.
      with_time = false;
      break;
    case TaskState::Running:
      // A correction round (from verifying) keeps both times.
      if (before != TaskState::Ready) return {};
      // A start from ready also drops the finish of an earlier run. A task started at 1000 and
      // sent back from verifying at 2000 does not get here and keeps 1000.
      sql = "UPDATE kestravo_tasks SET started_ms = ?2, finished_ms = NULL WHERE id = ?1";
      break;
    case TaskState::Done:
    case TaskState::Blocked:
    case TaskState::Failed:
    case TaskState::Cancelled:
      // The start is left as it is, so a ready task cancelled before its first run has a finish
      // and no start.
      sql = "UPDATE kestravo_tasks SET finished_ms = ?2 WHERE id = ?1";
      break;
    case TaskState::Ready:
    case TaskState::Verifying:
      return {};
  }
  auto update = TRY(db.prepare(sql));
  TRY(update.bind(1, id));
  if (with_time) TRY(update.bind(2, at));
  return update.run();
}

}  // namespace

Result<KestravoTask> kestravo_task_get(store::Connection& db, std::string_view id) {
  auto select = TRY(db.prepare(fmt::format("SELECT {} FROM kestravo_tasks WHERE id = ?1", detail::kTaskColumns)));
  TRY(select.bind(1, id));
  if (!TRY(select.step())) {
    return std::unexpected(AppError::not_found(fmt::format("there is no KESTRAVO task {}", id)));
  }
  return kestravo_task_from_row(select);
}

Result<std::vector<KestravoTask>> kestravo_tasks_load(store::Connection& db, std::string_view mission_id) {
  auto select = TRY(db.prepare(
      fmt::format("SELECT {} FROM kestravo_tasks WHERE mission_id = ?1 ORDER BY position, id", detail::kTaskColumns)));
  TRY(select.bind(1, mission_id));
  // A list with a task left out would pass for a smaller plan, so a row that does not read fails
  // the call instead of being skipped.
  std::vector<KestravoTask> tasks;
  while (TRY(select.step())) tasks.push_back(TRY(kestravo_task_from_row(select)));
  return tasks;
}

Result<std::vector<KestravoEdge>> kestravo_edges_load(store::Connection& db, std::string_view mission_id) {
  // kestravo_plan_replace inserts edges task by task, so this order follows the plan and, within a
  // task, its list of dependencies.
  auto select = TRY(db.prepare("SELECT from_task, to_task FROM kestravo_edges WHERE mission_id = ?1 ORDER BY rowid"));
  TRY(select.bind(1, mission_id));
  std::vector<KestravoEdge> edges;
  while (TRY(select.step())) {
    KestravoEdge edge;
    edge.missionId = std::string(mission_id);
    // The first end is the task depended on, the second the one that waits for it.
    edge.fromTask = TRY(select.text(0));
    edge.toTask = TRY(select.text(1));
    edges.push_back(std::move(edge));
  }
  return edges;
}

Result<TaskState> kestravo_task_set_state(store::Connection& db, std::string_view id, TaskState state,
                                          const std::optional<std::string>& error) {
  // Needs the whole row to convert, so a task with any broken column answers an error here; the
  // start-up repair counts on getting that error and goes on with the other tasks.
  const KestravoTask task = TRY(kestravo_task_get(db, id));
  if (!task_can_become(task.state, state)) return std::unexpected(task_transition_error(task.state, state));
  // Taken once, so the updated time equals the start or finish time set by the same change.
  const std::int64_t at = tasks_now();
  // The state and its times change together or not at all.
  auto savepoint = TRY(detail::Savepoint::begin(db));
  auto update = TRY(db.prepare("UPDATE kestravo_tasks SET state = ?2, error = ?3, updated_ms = ?4 WHERE id = ?1"));
  TRY(update.bind_all(id, task_state_text(state), error, at));
  TRY(update.run());
  // `task` was read before the update and still holds the old state, which tells a start from
  // ready apart from a correction round.
  TRY(stamp_state_change(db, id, task.state, state, at));
  // When a caller has its own savepoint open, as the repair does, a failure before this point
  // takes back this task's change alone.
  TRY(savepoint.commit());
  return task.state;
}

// The count is stored as given; a return to pending sets it back to 0 through stamp_state_change.
Result<void> kestravo_task_set_rounds(store::Connection& db, std::string_view id, std::uint32_t rounds) {
  return update_one(db, "UPDATE kestravo_tasks SET rounds = ?2, updated_ms = ?3 WHERE id = ?1", id,
                    static_cast<std::int64_t>(rounds));
}

Result<void> kestravo_task_set_summary(store::Connection& db, std::string_view id,
                                       const std::optional<std::string>& summary) {
  return update_one(db, "UPDATE kestravo_tasks SET summary = ?2, updated_ms = ?3 WHERE id = ?1", id, summary);
}

// Stored as compact JSON text, which kestravo_task_from_row parses back. It takes a value and not
// an optional, so it can replace a verification but not clear it.
Result<void> kestravo_task_set_verification(store::Connection& db, std::string_view id,
                                            const Verification& verification) {
  return update_one(db, "UPDATE kestravo_tasks SET verification = ?2, updated_ms = ?3 WHERE id = ?1", id,
                    compact(verification_to_json(verification)));
}

Result<void> kestravo_task_set_conversation(store::Connection& db, std::string_view id,
                                            const std::optional<std::string>& conversation) {
  return update_one(db, "UPDATE kestravo_tasks SET conversation_id = ?2, updated_ms = ?3 WHERE id = ?1", id,
                    conversation);
}

Result<void> kestravo_task_set_worktree(store::Connection& db, std::string_view id, std::string_view worktree_id) {
  return update_one(db, "UPDATE kestravo_tasks SET worktree_id = ?2, updated_ms = ?3 WHERE id = ?1", id, worktree_id);
}

}  // namespace zolt::kestravo
