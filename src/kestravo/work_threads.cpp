/*
 * Carries out three kinds of jobs, each of which reports through the outcome queue. A task's work
 * is verified and then, if the command passed or there is none, collected as a snapshot.
 * Integration merges the worktrees of done tasks into a review branch, dependencies first, and a
 * merged result is verified in its review folder. Snapshots and merges run under the git lock;
 * verification commands run outside it, so a long command does not hold up other git work.
 */
#include "kestravo/work_threads.h"

#include <algorithm>
#include <mutex>

#include "composer/brindaxel_runs.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "kestravo/plan.h"
#include "kestravo/task_start.h"
#include "kestravo/verification_command.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

// The trust of the mission's folder is read again right before a command runs: the user may have
// withdrawn it since the mission was approved.
std::optional<Verification> untrusted(store::Database& db, const KestravoMission& mission) {
  // None means the command may run. A refusal comes back as a failed verification with the error
  // as its output, so callers post it like the result of a run.
  auto trusted = composer::require_verification_trust(db, mission.folder);
  if (trusted) return std::nullopt;
  return verification_not_run(app_error_message(trusted.error()));
}

// The paths a collected worktree changed since its base; empty when they cannot be told.
std::vector<std::string> changed_paths(store::Database& db, const std::string& worktree_id) {
  if (!git::check_worktree_id(worktree_id)) return {};
  // Holds the row beyond the lock's scope, so git runs below without the connection being held.
  std::optional<git::Worktree> row;
  {
    auto conn = db.lock();
    auto read = git::worktree_get(*conn, worktree_id);
    if (!read) return {};
    row = std::move(*read);
  }
  if (!row->snapshotCommit || !git::git_commit_exists(row->repoRoot, *row->snapshotCommit)) return {};
  auto files = git::git_diff_name_status(row->repoRoot, row->baseCommit, *row->snapshotCommit);
  if (!files) return {};
  std::vector<std::string> paths;
  for (const auto& file : *files) paths.push_back(file.path);
  return paths;
}

// The merge takes a bounded number of worktrees per call; a larger mission is merged in order, batch
// after batch, each building on the review branch the one before left.
Result<git::IntegrationOutcome> merge_in_batches(store::Database& db, const std::string& data_folder,
                                                 const std::string& worktree_mission,
                                                 const std::vector<std::string>& worktrees) {
  if (worktrees.size() <= git::kMaxIntegrationIds) {
    return git::worktree_merge_into_review(db, data_folder, worktree_mission, worktrees);
  }
  git::IntegrationOutcome total;
  for (std::size_t at = 0; at < worktrees.size(); at += git::kMaxIntegrationIds) {
    // With a limit of 10 and 25 worktrees the batches would hold 10, 10 and 5; the minimum keeps
    // the last end inside the list.
    const auto end =
        worktrees.begin() + static_cast<std::ptrdiff_t>(std::min(worktrees.size(), at + git::kMaxIntegrationIds));
    const std::vector<std::string> batch(worktrees.begin() + static_cast<std::ptrdiff_t>(at), end);
    // An error in one batch ends the loop and becomes the whole answer, without the outcomes
    // gathered so far.
    git::IntegrationOutcome part = TRY(git::worktree_merge_into_review(db, data_folder, worktree_mission, batch));
    total.missionId = part.missionId;
    total.reviewBranch = part.reviewBranch;
    // Overwritten only when set, so a later batch that reports no commit or path keeps the earlier
    // one. The lists below grow instead, in batch order.
    if (part.reviewCommit) total.reviewCommit = part.reviewCommit;
    if (part.reviewPath) total.reviewPath = part.reviewPath;
    total.integrated.insert(total.integrated.end(), part.integrated.begin(), part.integrated.end());
    total.skipped.insert(total.skipped.end(), part.skipped.begin(), part.skipped.end());
    total.conflicts.insert(total.conflicts.end(), part.conflicts.begin(), part.conflicts.end());
  }
  return total;
}

}  // namespace

void verify_task_work(const TaskVerificationJob& job) {
  const auto db = job.host->database();
  std::optional<std::string> folder;
  std::optional<AppError> read_error;
  {
    auto conn = db->lock();
    auto row = git::worktree_get(*conn, job.worktree_id);
    if (row) {
      folder = row->path;
    } else {
      // Kept rather than posted at once: it matters only when there is a command to run. Without
      // one the job goes straight on to the snapshot.
      read_error = row.error();
    }
  }
  if (folder) folder = verification_folder(*folder, job.mission);

  std::optional<Verification> verification;
  if (job.mission.verifyCommand) {
    // Has to come first: after a failed read `folder` is empty, and the last branch dereferences
    // it.
    if (read_error) {
      verification = verification_not_run(app_error_message(*read_error));
    } else if (auto refused = untrusted(*db, job.mission)) {
      verification = std::move(refused);
    } else {
      // The task id is the key in the process table; the check of a merged result uses the mission
      // id.
      verification =
          run_verification_command(*job.mission.verifyCommand, *folder, job.mission.verifyTimeoutSecs, job.task_id,
                                   *job.state->verificationProcesses, job.timings.pipe_grace_ms);
    }
    // A failed or refused command ends the job before the snapshot, so that work stays
    // uncollected.
    if (!verification->passed) {
      push_outcome(*job.state->outcomes, TaskVerified{job.task_id, std::move(verification), Collection::NotCollected});
      return;
    }
  }

  Result<Collection> collection = Collection::Collected;
  {
    // Taken only now, after the command has finished, and given back before the outcome is posted.
    std::lock_guard git_lock(job.state->gitLock);
    auto snapshot = git::worktree_snapshot(*db, job.worktree_id);
    if (!snapshot) collection = std::unexpected(snapshot.error());
  }
  // `verification` is empty here when the mission has no command, which differs from a failed one.
  // A snapshot error travels inside `collection`.
  push_outcome(*job.state->outcomes, TaskVerified{job.task_id, std::move(verification), std::move(collection)});
}

void verify_merged_result(const MergedVerificationJob& job) {
  const auto db = job.host->database();
  Verification verification;
  if (auto refused = untrusted(*db, job.mission)) {
    verification = std::move(*refused);
  } else {
    const std::string folder = verification_folder(job.review_path, job.mission);
    verification = run_verification_command(job.command, folder, job.mission.verifyTimeoutSecs, job.mission.id,
                                            *job.state->verificationProcesses, job.timings.pipe_grace_ms);
  }
  push_outcome(*job.state->outcomes, MergedVerified{job.mission.id, std::move(verification)});
}

// Orders tasks by depth in the plan, so a dependency is merged before what builds on it. The
// pointers lead into `tasks`, which must outlive the result.
Result<std::vector<const KestravoTask*>> integration_order(const std::vector<KestravoTask>& tasks,
                                                           const std::vector<KestravoEdge>& edges) {
  const std::vector<PlannedTask> plan = plan_of_tasks(tasks, edges);
  const PlanDepths depths = TRY(plan_depths(plan));
  std::vector<std::pair<std::uint32_t, std::size_t>> order;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto depth = depths.find(plan[i].key);
    // The index breaks ties, so tasks of equal depth keep their row order: depths 1, 2, 1 sort to
    // the indexes 0, 2, 1.
    order.emplace_back(depth == depths.end() ? 1 : depth->second, i);
  }
  std::stable_sort(order.begin(), order.end());
  std::vector<const KestravoTask*> out;
  for (const auto& [depth, index] : order) {
    for (const auto& task : tasks) {
      // Depths are worked out over the whole plan, but only done tasks are handed on.
      if (task.key == plan[index].key && task.state == TaskState::Done) {
        out.push_back(&task);
        break;
      }
    }
  }
  return out;
}

void integrate_verified_work(const IntegrationJob& job) {
  // Each way out of this function goes through `post` once, so the queue gets one Integrated
  // outcome per job, errors included.
  const auto post = [&](Result<IntegrationResult> result) {
    push_outcome(*job.state->outcomes, Integrated{job.mission_id, std::move(result)});
  };
  if (!job.worktree_mission) return post(std::unexpected(AppError::internal("the mission has no worktrees")));
  auto ordered = integration_order(job.tasks, job.edges);
  if (!ordered) return post(std::unexpected(ordered.error()));

  const auto db = job.host->database();
  IntegrationResult result;
  std::vector<std::string> worktrees;
  for (const KestravoTask* task : *ordered) {
    // A done task without a worktree has nothing to merge and gets no entry in `changedFiles`.
    if (!task->worktreeId) continue;
    result.changedFiles[task->id] = changed_paths(*db, *task->worktreeId);
    worktrees.push_back(*task->worktreeId);
  }
  const std::string data_folder = job.host->data_folder();
  Result<git::IntegrationOutcome> merged = [&] {
    // One lock spans all batches, so no other holder can work on the repository between two of
    // them.
    std::lock_guard git_lock(job.state->gitLock);
    return merge_in_batches(*db, data_folder, *job.worktree_mission, worktrees);
  }();
  if (!merged) return post(std::unexpected(merged.error()));
  result.outcome = std::move(*merged);
  post(std::move(result));
}

}  // namespace zolt::kestravo
