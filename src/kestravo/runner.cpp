/*
 * Drives missions forward one pass at a time. A pass first drains what threads and sessions
 * reported, applies it under the runner lock, then loads the planning and running missions and
 * gives each its next step. Slow work is handed to sessions or threads, whose results return
 * through the outcome queue in a later pass, while the runner tables remember what is under way so
 * that nothing starts twice. Changed mission ids gather in one set, which becomes the answer.
 */
#include "kestravo/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "core/app_state.h"
#include "kestravo/agent_texts.h"
#include "kestravo/mission_report.h"
#include "kestravo/plan_review.h"
#include "kestravo/store.h"
#include "kestravo/stream_watch.h"
#include "kestravo/task_start.h"
#include "kestravo/work_threads.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

// The last "error" entry written per mission. A lasting failure would otherwise write the same entry
// on every pass, three a second, and push the rest of the mission's 500-entry log out within minutes;
// an entry is written again only when the error changes or the mission got through a pass between.
class RepeatedErrors {
 public:
  // For one mission the texts A, A, B, A answer true, false, true, true: only the latest text is
  // kept, so an older one counts as new when it returns.
  bool first_time(const std::string& mission_id, const std::string& text) {
    std::lock_guard lock(m_lock);
    auto [at, inserted] = m_last.try_emplace(mission_id, text);
    if (inserted) return true;
    if (at->second == text) return false;
    at->second = text;
    return true;
  }
  void clear(const std::string& mission_id) {
    std::lock_guard lock(m_lock);
    m_last.erase(mission_id);
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, std::string> m_last;
};

// One instance for the whole process, because the memory has to outlast a single pass.
RepeatedErrors& repeated_errors() {
  static RepeatedErrors errors;
  return errors;
}

// Borrowed references, valid for one kestravo_step call. The runner lock is held throughout, so
// the tables need no further locking; the database lock is not held, and each helper takes it
// briefly.
struct Pass {
  const std::shared_ptr<KestravoState>& state;
  RunnerTables& tables;
  store::Database& db;
  const std::shared_ptr<AgentHost>& host;
  const WorkStarter& starter;
  std::set<std::string> changed;
};

// A: the planner of a planning mission.
Result<void> planner_turn(Pass& p, const KestravoMission& mission) {
  // An entry means a planner session is already current; without this check every tick would start
  // another.
  if (p.tables.plannerSessions.contains(mission.id)) return {};
  if (!mission_folder_open(*p.host, mission.folder)) return {};
  // Taken before the start because the watch stamps it on its outcomes, which lets those of an
  // earlier session be told apart.
  const std::uint64_t run = p.state->take_run_number();
  SessionStart start;
  start.engine = mission.planner;
  start.prompt = planner_prompt(mission.objective, mission.verifyCommand);
  start.title = "KESTRAVO planner";
  start.missionId = mission.id;
  if (mission.planner == "codex") start.mode = agents::AgentMode::Manual;
  auto watch = std::make_shared<StreamWatch>(false, mission.id, run, p.state->outcomes);
  auto started = p.host->start_session(std::move(start), std::move(watch));
  if (!started) {
    // A failed start ends the mission, so later passes do not try it again; having been dealt with
    // here, it is not returned as an error.
    TRY(finish_mission(p.tables, *p.host, p.db, mission, std::nullopt, std::nullopt,
                       "the planner could not start: " + app_error_message(started.error())));
    p.changed.insert(mission.id);
    return {};
  }
  // The session may already have queued outcomes, but they are applied only under the runner lock
  // this pass holds, so the entry is in place before anyone looks for it.
  p.tables.plannerSessions[mission.id] = SessionEntry{run, started->session};
  p.tables.missionSessions[mission.id] = started->session;
  {
    // The block releases the connection before record_event, which locks the database itself and
    // would otherwise deadlock.
    auto conn = p.db.lock();
    TRY(kestravo_mission_set_planner_conversation(*conn, mission.id, started->conversation));
  }
  record_event(p.db, mission.id, std::nullopt, "planning",
               fmt::format("{} reads the repository and writes the plan", engine_display_name(mission.planner)));
  p.changed.insert(mission.id);
  return {};
}

// The pointer leads into the given vector and lasts only while that is neither resized nor
// destroyed; null when no task has the id.
const KestravoTask* find_task(const std::vector<KestravoTask>& tasks, const std::string& id) {
  for (const auto& task : tasks) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

// Ended without success. Done is left out, since a done dependency lets its dependents go ahead.
bool has_ended(TaskState state) {
  return state == TaskState::Blocked || state == TaskState::Failed || state == TaskState::Cancelled;
}

// B3: pending tasks become ready when their dependencies are done, blocked when one did not finish.
Result<void> pending_pass(Pass& p, const KestravoMission& mission, std::vector<KestravoTask>& tasks,
                          const std::vector<KestravoEdge>& edges) {
  // Each new state is visible to the tasks after it. With A failed, B needing A and C needing B,
  // the order A, B, C blocks both in one pass; in the order C, B, A, task C is blocked a pass
  // later.
  for (auto& task : tasks) {
    if (task.state != TaskState::Pending) continue;
    const KestravoTask* stopped = nullptr;
    // Starts true, so a task without dependencies becomes ready at once.
    bool all_done = true;
    for (const auto& edge : edges) {
      if (edge.toTask != task.id) continue;
      const KestravoTask* dependency = find_task(tasks, edge.fromTask);
      if (!dependency) continue;
      // The first stopped dependency in edge order supplies the reason, and one is enough to block
      // the task even while others still run.
      if (!stopped && has_ended(dependency->state)) stopped = dependency;
      if (dependency->state != TaskState::Done) all_done = false;
    }
    if (!stopped && !all_done) continue;
    const TaskState next = stopped ? TaskState::Blocked : TaskState::Ready;
    std::optional<std::string> reason;
    if (stopped) reason = stopped->key + " did not finish";
    {
      auto conn = p.db.lock();
      TRY(kestravo_task_set_state(*conn, task.id, next, reason));
    }
    // The caller goes on with this same vector; without the update a task made ready now would not
    // be a candidate until the next pass.
    task.state = next;
    task.error = reason;
    if (stopped) {
      record_event(p.db, mission.id, task.id, "blocked", fmt::format("{} is blocked: {}", task.key, *reason));
    }
    p.changed.insert(mission.id);
  }
  return {};
}

// B: the steps of a running mission.
Result<void> running_steps(Pass& p, const KestravoMission& mission) {
  if (!mission_folder_open(*p.host, mission.folder)) return {};
  std::vector<KestravoTask> tasks;
  std::vector<KestravoEdge> edges;
  {
    auto conn = p.db.lock();
    tasks = TRY(kestravo_tasks_load(*conn, mission.id));
    edges = TRY(kestravo_edges_load(*conn, mission.id));
  }
  TRY(pending_pass(p, mission, tasks, edges));

  std::uint32_t busy = 0;
  std::vector<const KestravoTask*> candidates;
  for (const auto& task : tasks) {
    const bool in_flight = p.tables.tasksInFlight.contains(task.id);
    // A ready task in flight has a start under way but is not yet stored as running. It counts as
    // busy, or the mission could exceed its limit.
    if (task.state == TaskState::Running || task.state == TaskState::Verifying ||
        (task.state == TaskState::Ready && in_flight)) {
      ++busy;
    }
    if (task.state == TaskState::Ready && !in_flight) candidates.push_back(&task);
  }
  // Compared before subtracting because the values are unsigned: a limit of 3 with 2 busy leaves
  // 1, while 4 busy gives 0 instead of wrapping round.
  std::uint32_t free = mission.maxParallel > busy ? mission.maxParallel - busy : 0;
  for (const KestravoTask* task : candidates) {
    if (free == 0) break;
    // Marked before the thread starts, so that later passes count the task as busy and do not
    // start it again.
    p.tables.tasksInFlight.insert(task->id);
    record_event(p.db, mission.id, task->id, "starting", fmt::format("{} starts: {}", task->key, task->title));
    TaskStartJob job{*task, mission, tasks, edges, p.host, p.state};
    p.changed.insert(mission.id);
    --free;
    // The start takes the runner lock this pass holds, so it cannot run here: without a thread the task
    // leaves the in-flight set again and a later pass tries once more.
    if (!p.starter.start([job = std::move(job)] { start_task(job); }, "zolt-kestravo-start")) {
      p.tables.tasksInFlight.erase(task->id);
      // Ends this mission's steps for the pass; its remaining candidates stay ready for a later
      // one.
      return std::unexpected(AppError::internal("a task could not be started: the system refused a thread"));
    }
  }

  // Integration waits until no task is open and no thread still works for one, even for a task
  // whose state has already ended. Ready tasks left without a free slot stop here too.
  for (const auto& task : tasks) {
    const bool open = task.state == TaskState::Pending || task.state == TaskState::Ready ||
                      task.state == TaskState::Running || task.state == TaskState::Verifying;
    if (open || p.tables.tasksInFlight.contains(task.id)) return {};
  }
  // No second merge begins while the mission is listed here, whatever its stored state.
  if (p.tables.missionsUnderIntegration.contains(mission.id)) return {};

  const bool any_done =
      std::any_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.state == TaskState::Done; });
  // One done task is enough to go on to the merge, even if the others failed; with none, or with
  // no tasks at all, the mission ends here.
  if (!any_done) {
    TRY(finish_mission(p.tables, *p.host, p.db, mission, std::nullopt, std::nullopt, "no task finished"));
    p.changed.insert(mission.id);
    return {};
  }
  {
    // Stored before the table entry and the job: if the store refuses, neither exists and a later
    // pass can try again.
    auto conn = p.db.lock();
    TRY(kestravo_mission_set_state(*conn, mission.id, MissionState::Integrating, std::nullopt));
  }
  p.tables.missionsUnderIntegration.insert(mission.id);
  record_event(p.db, mission.id, std::nullopt, "integrating", "the verified work is merged into the review branch");
  // Tasks and edges are moved out here, so nothing below may read them.
  IntegrationJob job{mission.id, std::move(tasks), std::move(edges), mission.worktreeMission, p.host, p.state};
  start_or_run_here(p.starter, [job = std::move(job)] { integrate_verified_work(job); }, "zolt-kestravo-merge");
  p.changed.insert(mission.id);
  return {};
}

}  // namespace

std::vector<std::string> kestravo_step(const std::shared_ptr<KestravoState>& state,
                                       const std::shared_ptr<AgentHost>& host, const WorkStarter& starter) {
  // Outcomes queued after this drain wait for the next pass.
  std::vector<KestravoOutcome> outcomes = state->outcomes->drain();
  std::set<std::string> changed = state->changedMissions->take();
  const auto db = host->database();

  auto runner = state->lock_runner();
  Pass p{state, *runner, *db, host, starter, std::move(changed)};
  // Outcomes go first so that the missions loaded below reflect what they stored. A failing one is
  // reported on stderr and not queued again, and the rest are still applied.
  for (auto& outcome : outcomes) {
    auto handled = handle_outcome(state, *runner, *db, host, std::move(outcome), starter);
    if (!handled) {
      std::fprintf(stderr, "KESTRAVO: %s\n", app_error_message(handled.error()).c_str());
    } else if (*handled) {
      // The first star opens the result, the second the optional mission id inside it.
      p.changed.insert(**handled);
    }
  }

  Result<std::vector<KestravoMission>> missions = [&] {
    // The connection is released when the lambda returns, as the steps below lock the database
    // again.
    auto conn = db->lock();
    return kestravo_missions_load(*conn, {MissionState::Planning, MissionState::Running});
  }();
  if (missions) {
    for (const auto& mission : *missions) {
      // An error stays with its mission: it is logged there and the loop moves on to the next.
      auto handled = mission.state == MissionState::Planning ? planner_turn(p, mission) : running_steps(p, mission);
      if (handled) {
        repeated_errors().clear(mission.id);
        continue;
      }
      const std::string text = app_error_message(handled.error());
      if (!repeated_errors().first_time(mission.id, text)) continue;
      record_event(*db, mission.id, std::nullopt, "error", text);
      p.changed.insert(mission.id);
    }
  }
  // A set of strings iterates in byte order.
  return {p.changed.begin(), p.changed.end()};
}

// The lambda holds its own share of the host, keeping it alive as long as the driver keeps the
// function.
std::function<std::vector<std::string>(AppState&)> driver_planner_step() {
  std::shared_ptr<AgentHost> host = application_agent_host();
  return [host](AppState& app) { return kestravo_step(app.kestravo, host); };
}

}  // namespace zolt::kestravo
