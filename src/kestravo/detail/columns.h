// The planner tables' column lists, in table order: every SELECT and INSERT uses them as they stand.
#pragma once

namespace zolt::kestravo::detail {

inline constexpr const char* kMissionColumns =
    "id, repo_root, folder, objective, state, planner, worker, mode, max_parallel, max_rounds, verify_command, "
    "verify_timeout_secs, allow_uncommitted, worktree_mission, planner_conversation, report, error, created_ms, "
    "updated_ms";

inline constexpr const char* kTaskColumns =
    "id, mission_id, key, position, title, detail, scope, engine, state, rounds, worktree_id, conversation_id, "
    "summary, verification, error, started_ms, finished_ms, updated_ms";

inline constexpr const char* kEventColumns = "id, mission_id, task_id, at_ms, kind, detail";

}  // namespace zolt::kestravo::detail
