/*
 * Starts one task's agent in two stages. The worktree is prepared first without the runner lock,
 * since that stage runs git; the agent is then started under the runner lock, from rows read again
 * because the job's copies may be stale by then. A failure of the first stage is carried into the
 * second, which writes it down only if the task is still ready and its mission still running.
 * Where locks nest here, the git lock or the runner lock is the outer one and the connection lock
 * the inner one.
 */
#include "kestravo/task_start.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>

#include "base/join.h"
#include "base/time.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "kestravo/agent_texts.h"
#include "kestravo/store.h"
#include "kestravo/stream_watch.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

constexpr std::size_t kSessionTitleChars = 80;

const KestravoTask* task_by_id(const std::vector<KestravoTask>& tasks, const std::string& id) {
  for (const auto& task : tasks) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

bool is_directory(const std::string& path) {
  std::error_code ignored;
  // The overload with an error code makes a path that cannot be examined count as no directory
  // instead of throwing.
  return std::filesystem::is_directory(path, ignored);
}

// The task's recorded worktree when it is still there to work in.
bool reusable_worktree(store::Database& db, const KestravoTask& task) {
  if (!task.worktreeId) return false;
  // The connection lock ends with the lambda, before the file system is asked.
  Result<git::Worktree> row = [&] {
    auto conn = db.lock();
    return git::worktree_get(*conn, *task.worktreeId);
  }();
  return row && row->state == "active" && is_directory(row->path);
}

std::unexpected<StartFailure> fail(std::string message, bool blocked = false) {
  return std::unexpected(StartFailure{blocked, std::move(message)});
}

// Step A: the task's worktree, without the runner lock.
std::expected<void, StartFailure> prepare_worktree(const TaskStartJob& job, store::Database& db) {
  const KestravoTask& task = job.task;
  if (reusable_worktree(db, task)) return {};
  if (!job.mission.worktreeMission) return fail("the mission has no worktrees yet");
  const std::string& worktree_mission = *job.mission.worktreeMission;

  std::vector<std::string> dependencies;
  for (const auto& edge : job.edges) {
    // Edges point from the dependency to the dependent task, so the ones ending here name the work
    // to fold in.
    if (edge.toTask != task.id) continue;
    const KestravoTask* dependency = task_by_id(job.tasks, edge.fromTask);
    if (!dependency) return fail("unknown dependency " + edge.fromTask);
    if (!dependency->worktreeId) return fail(dependency->key + " has no worktree");
    dependencies.push_back(*dependency->worktreeId);
  }

  // Held from the choice of the starting commit until the worktree is recorded, so no other holder
  // of this lock runs git in between.
  std::lock_guard git_lock(job.state->gitLock);
  std::optional<std::string> start;
  if (!dependencies.empty()) {
    auto commit = starting_commit(db, worktree_mission, dependencies);
    // Only a Conflict blocks the task; any other error fails it.
    if (!commit) return fail(app_error_message(commit.error()), commit.error().kind() == ErrorKind::Conflict);
    start = std::move(*commit);
  }
  git::WorktreeRequest request;
  request.folder = job.mission.folder;
  request.data_dir = job.host->data_folder();
  // The owner names the branch only through the worktree code's strict slug.
  request.owner = shorten(task.key + " " + task.title, git::kOwnerMaxChars);
  request.missionId = worktree_mission;
  request.startCommit = start;
  request.allowUncommitted = true;
  auto made = git::worktree_add(db, request);
  if (!made) return fail("its worktree could not be made: " + app_error_message(made.error()));
  auto conn = db.lock();
  if (auto recorded = kestravo_task_set_worktree(*conn, task.id, made->id); !recorded) {
    return fail(app_error_message(recorded.error()));
  }
  return {};
}

// The re-read rows of step B.
struct Current {
  KestravoMission mission;
  KestravoTask task;
  std::vector<KestravoTask> tasks;
  std::vector<KestravoEdge> edges;
};

// All four reads share one connection lock, so no other user of that lock can write between them.
Result<Current> reread(store::Database& db, const TaskStartJob& job) {
  auto conn = db.lock();
  Current current{TRY(kestravo_mission_get(*conn, job.mission.id)), TRY(kestravo_task_get(*conn, job.task.id)),
                  TRY(kestravo_tasks_load(*conn, job.mission.id)), TRY(kestravo_edges_load(*conn, job.mission.id))};
  return current;
}

// Steps B and C under the runner lock. Answers an error for the "error" log entry.
Result<void> start_agent(const TaskStartJob& job, RunnerTables& tables, store::Database& db,
                         const std::expected<void, StartFailure>& prepared) {
  const Current current = TRY(reread(db, job));
  // The mission or task may have moved on while the worktree was made; then nothing is started,
  // and a failure of that step is not recorded either.
  if (current.mission.state != MissionState::Running || current.task.state != TaskState::Ready) return {};
  const KestravoTask& task = current.task;

  if (!prepared) {
    const StartFailure& failure = prepared.error();
    {
      // This scope frees the connection before `record_event`, which is handed the database
      // itself.
      auto conn = db.lock();
      TRY(kestravo_task_set_state(*conn, task.id, failure.blocked ? TaskState::Blocked : TaskState::Failed,
                                  failure.message));
    }
    record_event(db, task.missionId, task.id, failure.blocked ? "blocked" : "failed",
                 fmt::format("{} could not start: {}", task.key, failure.message));
    return {};
  }

  const std::vector<PlannedTask> plan = plan_of_tasks(current.tasks, current.edges);
  const PlannedTask* planned = nullptr;
  for (const auto& entry : plan) {
    if (entry.key == task.key) planned = &entry;
  }
  if (!planned) return std::unexpected(AppError::internal("the task is not in its plan"));

  std::optional<std::string> note;
  // The note is used up here, before the session starts, so a failed start does not leave it for
  // the next one.
  if (auto taken = tables.resumeNotes.find(task.id); taken != tables.resumeNotes.end()) {
    note = std::move(taken->second);
    tables.resumeNotes.erase(taken);
  }
  // Only a resumed task continues its agent's conversation; a new start is a new conversation.
  const std::optional<std::string> conversation = note ? task.conversationId : std::nullopt;
  // One number goes to both the watch and the `workerSessions` entry, so the session's outcomes
  // can be matched against that entry.
  const std::uint64_t run = job.state->take_run_number();
  auto watch = std::make_shared<StreamWatch>(true, task.id, run, job.state->outcomes);

  SessionStart start;
  start.engine = task.engine;
  start.prompt = task_prompt(current.mission.objective, *planned, plan, current.mission.verifyCommand, note);
  start.title = shorten(fmt::format("KESTRAVO {} \u00b7 {}", task.key, task.title), kSessionTitleChars);
  start.missionId = current.mission.id;
  // From the row read again: the job's copy predates a worktree made just now.
  start.worktreeId = task.worktreeId;
  start.conversation = conversation;
  start.mode = current.mission.mode;
  auto started = job.host->start_session(std::move(start), std::move(watch));
  if (!started) {
    const std::string text = app_error_message(started.error());
    {
      auto conn = db.lock();
      TRY(kestravo_task_set_state(*conn, task.id, TaskState::Failed, "the agent could not start: " + text));
    }
    record_event(db, task.missionId, task.id, "failed",
                 fmt::format("{} could not start its agent: {}", task.key, text));
    return {};
  }

  // Entered while the runner lock is still held, so whoever takes that lock next finds the
  // session's run number.
  tables.workerSessions[task.id] = SessionEntry{run, started->session};
  tables.taskSessions[task.id] = started->session;
  auto conn = db.lock();
  TRY(kestravo_task_set_state(*conn, task.id, TaskState::Running, std::nullopt));
  if (started->conversation) TRY(kestravo_task_set_conversation(*conn, task.id, started->conversation));
  TRY(kestravo_event_add(
      *conn, task.missionId, task.id, "started",
      fmt::format("{} works on {} in its own worktree", engine_display_name(task.engine), task.key)));
  return {};
}

}  // namespace

// An edge whose `fromTask` is not among `tasks` adds no key. With tasks A, B, C and edges from A
// to C and from B to C, the entry of C depends on A and B, and the other two on nothing.
std::vector<PlannedTask> plan_of_tasks(const std::vector<KestravoTask>& tasks, const std::vector<KestravoEdge>& edges) {
  std::vector<PlannedTask> plan;
  plan.reserve(tasks.size());
  for (const auto& task : tasks) {
    PlannedTask entry{task.key, task.title, task.detail, task.scope, {}};
    for (const auto& edge : edges) {
      if (edge.toTask != task.id) continue;
      if (const KestravoTask* from = task_by_id(tasks, edge.fromTask)) entry.dependsOn.push_back(from->key);
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

// Example: the base is B, and the snapshots S1 and S2 were both made from B. S1 descends from B,
// so it becomes the base; S1 and S2 are not ancestors of each other, so they are merged into a
// commit M with both as parents, and M is returned.
Result<std::string> starting_commit(store::Database& db, const std::string& worktree_mission,
                                    const std::vector<std::string>& dependency_worktrees) {
  TRY(git::check_worktree_id(worktree_mission));
  git::WorktreeMission mission;
  std::vector<git::Worktree> rows;
  {
    auto conn = db.lock();
    mission = TRY(git::worktree_mission_get(*conn, worktree_mission));
    for (const auto& id : dependency_worktrees) rows.push_back(TRY(git::worktree_get(*conn, id)));
  }
  const std::string& root = mission.repoRoot;
  std::string base = mission.baseCommit;
  for (const auto& row : rows) {
    if (row.missionId != mission.id) {
      return std::unexpected(AppError::invalid_input("worktree " + row.id + " belongs to another mission"));
    }
    if (!row.snapshotCommit || !git::git_commit_exists(root, *row.snapshotCommit)) {
      return std::unexpected(AppError::conflict(row.owner + " has not been collected yet"));
    }
    const std::string& snapshot = *row.snapshotCommit;
    // Already contained in the base, for example through another dependency that was built on it.
    if (TRY(git::git_is_ancestor(root, snapshot, base))) continue;
    if (TRY(git::git_is_ancestor(root, base, snapshot))) {
      base = snapshot;
      continue;
    }
    const git::MergeTreeOutcome merged = TRY(git::git_merge_tree(root, base, snapshot));
    if (!merged.clean()) {
      return std::unexpected(
          AppError::conflict("the work this builds on conflicts in " + base::join(merged.conflicts, ", ")));
    }
    // Both parents are recorded so that later ancestor tests see the work of either side as
    // contained.
    base = TRY(git::git_commit_tree(root, merged.tree, {base, snapshot},
                                    fmt::format("zolt: start from {} ({})", row.owner, row.branch)));
  }
  return base;
}

void start_task(const TaskStartJob& job) {
  const auto db = job.host->database();
  const std::expected<void, StartFailure> prepared = prepare_worktree(job, *db);

  auto runner = job.state->lock_runner();
  // Erased under the same lock that covers the start, so the next holder sees the removal together
  // with what the start led to.
  runner->tasksInFlight.erase(job.task.id);
  if (auto done = start_agent(job, *runner, *db, prepared); !done) {
    record_event(*db, job.mission.id, job.task.id, "error", app_error_message(done.error()));
  }
  // Marked on each path, since a start that fails can change the mission's rows too.
  job.state->changedMissions->insert(job.mission.id);
}

}  // namespace zolt::kestravo
