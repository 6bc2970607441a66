/*
 * Builds the callback that closes a teammate's run in the database when its session ends.
 */
#include "agent_launch/session_task.h"

#include "composer/agent_runs.h"
#include "store/database.h"

namespace zolt::agent_launch {

std::function<void(std::optional<std::int32_t>)> box_session_task(std::shared_ptr<store::Database> db,
                                                                  std::int64_t run_id) {
  return [db = std::move(db), run_id](std::optional<std::int32_t> code) {
    if (!db) return;
    std::optional<int> exit_code;
    // Zero is a real exit code and is stored; -9 leaves exit_code empty.
    if (code && *code >= 0) exit_code = *code;
    auto connection = db->lock();
    (void)composer::agent_run_end(*connection, run_id, exit_code, composer::kRunExited);
  };
}

}  // namespace zolt::agent_launch
