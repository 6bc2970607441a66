#include "core/crash_repair.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "composer/queue_store.h"
#include "store/db_open.h"

namespace zolt::core {

namespace {

std::int64_t now() {
  return base::now_ms_clamped();
}

Result<void> close_agent_runs(store::Connection& connection) {
  auto update = TRY(connection.prepare("UPDATE agent_runs SET ended_ms = ?1, end_reason = ?2 WHERE ended_ms IS NULL"));
  TRY(update.bind_all(now(), kAppClosedReason));
  return update.run();
}

Result<void> release_worktree_sessions(store::Connection& connection) {
  auto update = TRY(connection.prepare("UPDATE worktrees SET session_id = NULL WHERE session_id IS NOT NULL"));
  return update.run();
}

// The planner's own store writes these rows; until it is part of the program the same statements run
// here (cancelling is allowed from every state selected below, so no transition check is needed).
Result<void> cancel_task(store::Connection& connection, const std::string& id) {
  auto update =
      TRY(connection.prepare("UPDATE kestravo_tasks SET state = ?2, error = ?3, updated_ms = ?4 WHERE id = ?1"));
  TRY(update.bind_all(id, "cancelled", "ZOLTMIRVA closed while the task ran", now()));
  TRY(update.run());
  auto finished = TRY(connection.prepare("UPDATE kestravo_tasks SET finished_ms = ?2 WHERE id = ?1"));
  TRY(finished.bind_all(id, now()));
  return finished.run();
}

Result<void> cancel_mission(store::Connection& connection, const std::string& id) {
  auto update =
      TRY(connection.prepare("UPDATE kestravo_missions SET state = ?2, error = ?3, updated_ms = ?4 WHERE id = ?1"));
  TRY(update.bind_all(id, "cancelled", "ZOLTMIRVA closed while the mission ran; resume it to continue", now()));
  TRY(update.run());
  auto event = TRY(connection.prepare(
      "INSERT INTO kestravo_events (mission_id, task_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(event.bind_all(id, std::nullopt, now(), "interrupted", "ZOLTMIRVA closed while the mission ran"));
  TRY(event.run());
  auto trim = TRY(connection.prepare(
      "DELETE FROM kestravo_events WHERE mission_id = ?1 AND id <= (SELECT id FROM kestravo_events WHERE mission_id "
      "= ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2)"));
  TRY(trim.bind_all(id, 500));
  return trim.run();
}

Result<void> cancel_running_missions(store::Connection& connection) {
  std::vector<std::string> missions;
  auto select = TRY(connection.prepare(
      "SELECT id FROM kestravo_missions WHERE state IN ('planning', 'running', 'integrating', 'verifying') "
      "ORDER BY created_ms, id"));
  while (TRY(select.step())) missions.push_back(TRY(select.text(0)));
  for (const auto& mission : missions) {
    std::vector<std::string> tasks;
    auto running = TRY(connection.prepare(
        "SELECT id FROM kestravo_tasks WHERE mission_id = ?1 AND state IN ('ready', 'running', 'verifying') "
        "ORDER BY position, id"));
    TRY(running.bind(1, mission));
    while (TRY(running.step())) tasks.push_back(TRY(running.text(0)));
    for (const auto& task : tasks) TRY(cancel_task(connection, task));
    TRY(cancel_mission(connection, mission));
  }
  return {};
}

}  // namespace

void repair_after_crash(store::Connection& connection) {
  (void)close_agent_runs(connection);
  (void)composer::composer_repair_after_crash(connection);
  (void)release_worktree_sessions(connection);
  (void)cancel_running_missions(connection);
}

}  // namespace zolt::core
