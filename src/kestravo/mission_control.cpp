/*
 * Ends, revives and removes missions, keeping the runner's in-memory tables and the stored records
 * in step. Each of the three operations takes the runner lock first, then reads the mission and
 * refuses it if its state does not fit. Cancelling stops live sessions and verification processes
 * before it writes the cancelled states, while resuming sets unfinished tasks back to pending or,
 * without tasks, sends the mission back to planning. The database lock is taken in short stretches
 * inside the runner lock, so keep that order.
 */
#include "kestravo/mission_control.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/code_points.h"
#include "kestravo/plan_review.h"
#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

// Failed counts as ended here, so a failed mission cannot be cancelled, yet resume_mission accepts
// it.
bool has_ended(MissionState state) {
  return state == MissionState::Done || state == MissionState::Failed || state == MissionState::Cancelled;
}

// Draft and Ready are neither at work nor ended: such a mission can be deleted straight away and
// can also be cancelled.
bool at_work(MissionState state) {
  return state == MissionState::Planning || state == MissionState::Running || state == MissionState::Integrating ||
         state == MissionState::Verifying;
}

// Done and Failed are left out, so those tasks keep their outcome when the rest of the mission is
// cancelled.
bool cancels_with_mission(TaskState state) {
  return state == TaskState::Pending || state == TaskState::Ready || state == TaskState::Running ||
         state == TaskState::Verifying || state == TaskState::Blocked;
}

// Done is left out so that finished work is not reset. After a cancel, each task that was not done
// is Cancelled or Failed, and so is picked up here.
bool resumes(TaskState state) {
  return state == TaskState::Blocked || state == TaskState::Failed || state == TaskState::Cancelled;
}

Result<KestravoMission> read_mission(store::Database& database, std::string_view id) {
  auto db = database.lock();
  return kestravo_mission_get(*db, id);
}

Result<std::vector<KestravoTask>> read_tasks(store::Database& database, std::string_view id) {
  auto db = database.lock();
  return kestravo_tasks_load(*db, id);
}

// Sessions are stopped without the database lock: their end may write the agent run.
void stop_sessions(KestravoState& planner, RunnerTables& tables, AgentHost& host, const std::string& mission_id,
                   const std::vector<KestravoTask>& tasks) {
  // The session number is copied out before the erase, which invalidates the iterator, and the
  // entry is gone from the table by the time the session is stopped.
  if (const auto found = tables.plannerSessions.find(mission_id); found != tables.plannerSessions.end()) {
    const auto session = found->second.session;
    tables.plannerSessions.erase(found);
    host.stop_session(session);
  }
  // One lock covers the lookup, the kill and the erase of each pid, as kill_verification_process
  // requires of its caller.
  auto processes = planner.verificationProcesses->lock();
  for (const auto& task : tasks) {
    if (const auto found = tables.workerSessions.find(task.id); found != tables.workerSessions.end()) {
      const auto session = found->second.session;
      tables.workerSessions.erase(found);
      host.stop_session(session);
    }
    if (const auto found = processes.pids.find(task.id); found != processes.pids.end()) {
      kill_verification_process(found->second);
      processes.pids.erase(found);
    }
  }
  // The map of pids is keyed by task id for a task's own check and by mission id for a check of
  // the whole mission, hence this extra lookup after the loop.
  if (const auto found = processes.pids.find(mission_id); found != processes.pids.end()) {
    kill_verification_process(found->second);
    processes.pids.erase(found);
  }
}

// Task states, mission state and event go in as one transaction. An early return through TRY skips
// the commit.
Result<void> cancel_records(store::Connection& db, const KestravoMission& mission,
                            const std::vector<KestravoTask>& tasks) {
  auto transaction = TRY(store::Transaction::begin(db));
  for (const auto& task : tasks) {
    if (!cancels_with_mission(task.state)) continue;
    TRY(kestravo_task_set_state(db, task.id, TaskState::Cancelled, std::string("cancelled with the mission")));
  }
  TRY(kestravo_mission_set_state(db, mission.id, MissionState::Cancelled, std::string("cancelled by you")));
  TRY(kestravo_event_add(db, mission.id, std::nullopt, "cancelled",
                         std::string("the mission was cancelled; its worktrees stay")));
  return transaction.commit();
}

// Works from the task records loaded before the reset, since the note needs the old error and
// state that the reset replaces.
Result<void> resume_records(store::Connection& db, RunnerTables& tables, const KestravoMission& mission,
                            const std::vector<KestravoTask>& tasks) {
  std::vector<std::pair<std::string, std::string>> notes;
  auto transaction = TRY(store::Transaction::begin(db));
  for (const auto& task : tasks) {
    if (!resumes(task.state)) continue;
    // Only a task that already has a worktree gets a note. One cancelled while still waiting
    // without a worktree has no earlier attempt to describe.
    if (task.worktreeId) notes.emplace_back(task.id, resume_note(task.error, task_state_text(task.state)));
    TRY(kestravo_task_set_state(db, task.id, TaskState::Pending, std::nullopt));
  }
  // The report describes the former ending, so it is cleared before the mission runs again.
  TRY(kestravo_mission_set_report(db, mission.id, std::nullopt));
  TRY(kestravo_mission_set_state(db, mission.id, MissionState::Running, std::nullopt));
  TRY(kestravo_event_add(db, mission.id, std::nullopt, "resumed", std::string("the mission was resumed")));
  TRY(transaction.commit());
  // Only once the tasks are pending again do their notes wait for the next start.
  for (auto& [task_id, note] : notes) tables.resumeNotes[task_id] = std::move(note);
  return {};
}

}  // namespace

void kill_verification_process(pid_t pid) {
  // For pid 1 the group form would be kill(-1), which signals every process the user may reach,
  // and pid 0 would mean the caller's own group.
  if (pid < 2) return;
  if (::getpgid(pid) == pid) {
    ::kill(-pid, SIGKILL);
  } else {
    ::kill(pid, SIGKILL);
  }
}

// The sentence adds its own full stop, so those of the error go first: "timed out.." gives "the
// previous attempt ended (timed out)." Without an error, the state text fills the brackets.
std::string resume_note(const std::optional<std::string>& error, std::string_view state_text) {
  std::string reason = error ? *error : fmt::format("it was {}", state_text);
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  return fmt::format("the previous attempt ended ({}).", reason);
}

Result<void> cancel_mission(KestravoState& planner, AgentHost& host, std::string_view id) {
  const auto database = host.database();
  auto runner = planner.lock_runner();
  const auto mission = TRY(read_mission(*database, id));
  if (has_ended(mission.state)) {
    return std::unexpected(
        AppError::conflict(fmt::format("the mission is already {}", mission_state_text(mission.state))));
  }
  const auto tasks = TRY(read_tasks(*database, mission.id));
  // The database lock is not held at this point: read_tasks has released its own, and the next one
  // is taken only after the sessions have stopped.
  stop_sessions(planner, *runner, host, mission.id, tasks);
  runner->missionsUnderIntegration.erase(mission.id);
  runner->pendingFinalVerifications.erase(mission.id);
  auto db = database->lock();
  return cancel_records(*db, mission, tasks);
}

Result<void> resume_mission(KestravoState& planner, AgentHost& host, std::string_view id) {
  const auto database = host.database();
  auto runner = planner.lock_runner();
  const auto mission = TRY(read_mission(*database, id));
  if (mission.state != MissionState::Failed && mission.state != MissionState::Cancelled) {
    return std::unexpected(AppError::conflict(fmt::format(
        "only a cancelled or failed mission can be resumed (it is {})", mission_state_text(mission.state))));
  }
  // Trust may have been taken back while the mission stood still; its agents are about to run again.
  TRY(check_mission_folder_trusted(host, mission));
  const auto tasks = TRY(read_tasks(*database, mission.id));
  // Without tasks there is no work to pick up, so the mission goes back to planning and no
  // worktree is prepared on this path.
  if (tasks.empty()) {
    auto db = database->lock();
    auto transaction = TRY(store::Transaction::begin(*db));
    TRY(kestravo_mission_set_state(*db, mission.id, MissionState::Planning, std::nullopt));
    TRY(kestravo_event_add(*db, mission.id, std::nullopt, "resumed", std::string("the mission is planned again")));
    return transaction.commit();
  }
  // Runs before any record changes, so a failure here leaves the mission failed or cancelled and
  // it can be resumed again.
  TRY(ensure_mission_worktree(host, mission, false));
  auto db = database->lock();
  return resume_records(*db, *runner, mission, tasks);
}

Result<void> delete_mission(KestravoState& planner, AgentHost& host, std::string_view id) {
  if (base::trim_unicode_white_space(id).empty()) return std::unexpected(AppError::invalid_input("no mission"));
  const auto database = host.database();
  auto runner = planner.lock_runner();
  // The tasks are read before the delete because their ids are needed afterwards to clear the
  // runner tables.
  const auto tasks = TRY(read_tasks(*database, id));
  {
    auto db = database->lock();
    const auto mission = TRY(kestravo_mission_get(*db, id));
    if (at_work(mission.state)) {
      return std::unexpected(AppError::conflict("a mission at work cannot be deleted; cancel it first"));
    }
    TRY(kestravo_mission_delete(*db, id));
  }
  // Reached only when the delete succeeded. A refused or failed delete returns earlier and leaves
  // the remembered sessions and notes in place.
  for (const auto& task : tasks) {
    runner->taskSessions.erase(task.id);
    runner->resumeNotes.erase(task.id);
  }
  runner->missionSessions.erase(std::string(id));
  return {};
}

}  // namespace zolt::kestravo
