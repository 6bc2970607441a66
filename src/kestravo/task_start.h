// Starting a task of a running mission on a thread of its own: its worktree (reused, or made from the
// mission's base with the work of the tasks it depends on folded in), the worker prompt and the worker's
// chat session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestravo/agent_host.h"
#include "kestravo/plan.h"
#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// What the runner hands to the start thread: copies taken under the runner lock.
struct TaskStartJob {
  KestravoTask task;
  KestravoMission mission;
  std::vector<KestravoTask> tasks;
  std::vector<KestravoEdge> edges;
  std::shared_ptr<AgentHost> host;
  std::shared_ptr<KestravoState> state;
};

// Why the worktree step failed; `blocked` only for a conflict met while the dependencies' work is
// brought in.
struct StartFailure {
  bool blocked = false;
  std::string message;
};

// The thread body; everything it decides goes to the store, the log and the runner tables.
void start_task(const TaskStartJob& job);

// The plan rebuilt from stored rows: one entry per task in row order, dependsOn the keys of the edges'
// `fromTask` tasks in edge order.
std::vector<PlannedTask> plan_of_tasks(const std::vector<KestravoTask>& tasks, const std::vector<KestravoEdge>& edges);

// The commit a dependent task's worktree starts from: the worktree mission's base with each dependency's
// collected snapshot folded in, in order (fast-forward where possible, else a merge commit). A Conflict
// error when a dependency is not collected or the work conflicts. Runs git in the repository root; the
// caller holds the git lock.
Result<std::string> starting_commit(store::Database& db, const std::string& worktree_mission,
                                    const std::vector<std::string>& dependency_worktrees);

}  // namespace zolt::kestravo
