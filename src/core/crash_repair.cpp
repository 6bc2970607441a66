/*
 * Marks unfinished agent runs as ended and unties worktrees from their sessions with one UPDATE
 * each, and leaves the composer and kestravo rows to those modules' own repairs, all over the
 * caller's connection.
 */
#include "core/crash_repair.h"

#include <cstdint>

#include "base/result.h"
#include "base/time.h"
#include "composer/queue_store.h"
#include "kestravo/store.h"
#include "store/db_open.h"

namespace zolt::core {

namespace {

std::int64_t now() {
  return base::now_ms_clamped();
}

// ended_ms gets the time of this repair, not of the crash, so a run can look longer than it was.
// The NULL filter leaves finished runs their own time and reason.
Result<void> close_agent_runs(store::Connection& connection) {
  auto update = TRY(connection.prepare("UPDATE agent_runs SET ended_ms = ?1, end_reason = ?2 WHERE ended_ms IS NULL"));
  TRY(update.bind_all(now(), kAppClosedReason));
  return update.run();
}

Result<void> release_worktree_sessions(store::Connection& connection) {
  auto update = TRY(connection.prepare("UPDATE worktrees SET session_id = NULL WHERE session_id IS NOT NULL"));
  return update.run();
}

}  // namespace

void repair_after_crash(store::Connection& connection) {
  (void)close_agent_runs(connection);
  (void)composer::composer_repair_after_crash(connection);
  (void)release_worktree_sessions(connection);
  (void)kestravo::kestravo_repair_after_crash(connection);
}

}  // namespace zolt::core
