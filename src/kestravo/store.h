// The planner store: the only code that reads or writes the four planner tables (missions, tasks,
// dependency edges, the mission log). Every operation takes the application's connection, whose lock
// the caller holds for the whole operation.
//
// The operations that write several statements (plan replacement, plan clearing, mission deletion) run
// them in a savepoint: on their own they are one transaction, and inside a caller's transaction (a
// creation or a report written together with the final state, begun with store::Transaction) they
// become part of it, so the caller's rollback takes them back too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kestravo/plan.h"
#include "kestravo/records.h"
#include "store/connection.h"

namespace zolt::kestravo {

// The most log entries kept per mission.
inline constexpr std::int64_t kMaxMissionEvents = 500;

// A mission row that could not be read, skipped by the lists so that the other missions keep working.
struct UnreadableMission {
  std::string id;  // the row's id, or "" when even that could not be read
  AppError error;
};

// --- row readers: the columns in table order, as the SELECTs below list them ---
Result<KestravoMission> kestravo_mission_from_row(const store::Statement& row);
Result<KestravoTask> kestravo_task_from_row(const store::Statement& row);
Result<KestravoEvent> kestravo_event_from_row(const store::Statement& row);

// --- reads ---
// NotFound "there is no KESTRAVO mission {id}".
Result<KestravoMission> kestravo_mission_get(store::Connection& db, std::string_view id);

// The missions whose state is one of `states`, by creation time, then id. A row that cannot be read is
// skipped: it goes to `unreadable` when given, and is printed to standard error the first time this
// process meets it.
Result<std::vector<KestravoMission>> kestravo_missions_load(store::Connection& db,
                                                            const std::vector<MissionState>& states,
                                                            std::vector<UnreadableMission>* unreadable = nullptr);

// The missions created in `folder` (compared byte for byte), newest first, equal times by id. Unreadable
// rows are skipped as in kestravo_missions_load.
Result<std::vector<KestravoMission>> kestravo_missions_of_folder(store::Connection& db, std::string_view folder,
                                                                 std::vector<UnreadableMission>* unreadable = nullptr);

// NotFound "there is no KESTRAVO task {id}".
Result<KestravoTask> kestravo_task_get(store::Connection& db, std::string_view id);

// The mission's tasks in plan order (position, then id); the first unreadable row fails the read.
Result<std::vector<KestravoTask>> kestravo_tasks_load(store::Connection& db, std::string_view mission_id);

// The mission's edges in the order they were stored.
Result<std::vector<KestravoEdge>> kestravo_edges_load(store::Connection& db, std::string_view mission_id);

// The mission's `count` newest log entries, newest first.
Result<std::vector<KestravoEvent>> kestravo_events_recent(store::Connection& db, std::string_view mission_id,
                                                          std::uint32_t count);

// --- writes ---
// Inserts a new row with all nineteen columns.
Result<void> kestravo_mission_insert(store::Connection& db, const KestravoMission& mission);

// Checks the transition table, then sets state, error (replaced, cleared when none) and updated time.
// Answers the state before the change; Conflict when the change is not allowed (nothing written).
Result<MissionState> kestravo_mission_set_state(store::Connection& db, std::string_view id, MissionState state,
                                                const std::optional<std::string>& error);

// The single-field updates also set updated_ms; an unknown id changes nothing and is no error.
Result<void> kestravo_mission_set_report(store::Connection& db, std::string_view id,
                                         const std::optional<Report>& report);
Result<void> kestravo_mission_set_worktree_mission(store::Connection& db, std::string_view id,
                                                   std::string_view worktree_mission);
Result<void> kestravo_mission_set_planner_conversation(store::Connection& db, std::string_view id,
                                                       const std::optional<std::string>& conversation);

// Checks the transition table, sets state, error and updated time, then the times that go with the new
// state: pending clears both times and the rounds; running from ready sets the start and clears the
// finish; done, blocked, failed and cancelled set the finish. Answers the state before the change.
Result<TaskState> kestravo_task_set_state(store::Connection& db, std::string_view id, TaskState state,
                                          const std::optional<std::string>& error);

Result<void> kestravo_task_set_rounds(store::Connection& db, std::string_view id, std::uint32_t rounds);
Result<void> kestravo_task_set_summary(store::Connection& db, std::string_view id,
                                       const std::optional<std::string>& summary);
Result<void> kestravo_task_set_verification(store::Connection& db, std::string_view id,
                                            const Verification& verification);
Result<void> kestravo_task_set_conversation(store::Connection& db, std::string_view id,
                                            const std::optional<std::string>& conversation);
Result<void> kestravo_task_set_worktree(store::Connection& db, std::string_view id, std::string_view worktree_id);

// Appends a log entry stamped now and keeps the mission's 500 newest; answers the new entry's id.
Result<std::int64_t> kestravo_event_add(store::Connection& db, std::string_view mission_id,
                                        const std::optional<std::string>& task_id, std::string_view kind,
                                        const std::optional<std::string>& detail);

// Replaces the plan of a draft, planning or ready mission with `tasks` (already validated) in one
// transaction: tasks numbered in plan order, all pending, run by `engine`, one edge per dependency.
// Conflict "the plan can only change before the mission runs" otherwise. On any error the old plan
// stays whole. Answers the new tasks in plan order.
Result<std::vector<KestravoTask>> kestravo_plan_replace(store::Connection& db, std::string_view mission_id,
                                                        const std::vector<PlannedTask>& tasks, std::string_view engine);

// Deletes the mission's edges and tasks, in one transaction.
Result<void> kestravo_plan_clear(store::Connection& db, std::string_view mission_id);

// Deletes the mission's log, edges, tasks, row and memory notes, in one transaction.
Result<void> kestravo_mission_delete(store::Connection& db, std::string_view mission_id);

// The start-up repair of work a closed program left open: each mission in planning, running,
// integrating or verifying is cancelled ("ZOLTMIRVA closed while the mission ran; resume it to
// continue") with its ready, running and verifying tasks ("ZOLTMIRVA closed while the task ran"), and
// an "interrupted" entry in its log. Each mission is repaired in one transaction; an unreadable mission
// is skipped and the others are still repaired. Answers the first error met, after trying them all.
Result<void> kestravo_repair_after_crash(store::Connection& db);

}  // namespace zolt::kestravo
