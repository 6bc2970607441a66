// The planner's slow work, each job on a thread of its own: a task's verification and collection, the
// merge of the verified work into the review branch, and the verification of the merged result. Each
// job posts exactly one outcome and changes no mission or task itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestravo/agent_host.h"
#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// How long a finished command's pipes are still read; a parameter so tests need not wait it.
struct WorkTimings {
  std::int64_t pipe_grace_ms = 2000;
};

struct TaskVerificationJob {
  std::string worktree_id;
  KestravoMission mission;
  std::string task_id;
  std::shared_ptr<AgentHost> host;
  std::shared_ptr<KestravoState> state;
  WorkTimings timings;
};

struct MergedVerificationJob {
  std::string review_path;
  KestravoMission mission;
  std::string command;
  std::shared_ptr<AgentHost> host;
  std::shared_ptr<KestravoState> state;
  WorkTimings timings;
};

struct IntegrationJob {
  std::string mission_id;
  std::vector<KestravoTask> tasks;
  std::vector<KestravoEdge> edges;
  std::optional<std::string> worktree_mission;
  std::shared_ptr<AgentHost> host;
  std::shared_ptr<KestravoState> state;
};

// The thread bodies; each posts its outcome (TaskVerified, MergedVerified, Integrated).
void verify_task_work(const TaskVerificationJob& job);
void verify_merged_result(const MergedVerificationJob& job);
void integrate_verified_work(const IntegrationJob& job);

// The worktrees to merge, in merge order: done tasks with a worktree, by depth, then plan position.
Result<std::vector<const KestravoTask*>> integration_order(const std::vector<KestravoTask>& tasks,
                                                           const std::vector<KestravoEdge>& edges);

}  // namespace zolt::kestravo
