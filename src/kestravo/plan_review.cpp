/*
 * Lets a user replace, discard or approve the plan of a mission, and prepares the worktree mission
 * that approved tasks run under. The three entry points take the runner lock before the database
 * lock, and that order must be kept. Each reads the mission's state under the runner lock and
 * refuses with a conflict if the state does not fit. Their final writes, the state or plan change
 * plus a log event, share one transaction. Approval differs in releasing the database lock between
 * steps, so that git can run without holding it.
 */
#include "kestravo/plan_review.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/folder_trust.h"
#include "git/worktree.h"
#include "kestravo/mission_create.h"
#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

// Used on both sides of a comparison, so "C:\work\app\" and "C:/work/app" match. Letter case is
// left alone.
std::string folder_form(std::string_view folder) {
  std::string out(folder);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// A task counts as started once it has a worktree id, whatever its state says.
bool any_task_started(const std::vector<KestravoTask>& tasks) {
  return std::any_of(tasks.begin(), tasks.end(), [](const KestravoTask& task) { return task.worktreeId.has_value(); });
}

std::string edited_detail(std::size_t count) {
  return fmt::format("the plan was edited: {} task{}", count, count == 1 ? "" : "s");
}

// A ready mission passes without a look at its tasks; replan_mission checks those separately. A
// failed or cancelled mission passes only if no task has a worktree.
bool replannable(const KestravoMission& mission, const std::vector<KestravoTask>& tasks) {
  if (mission.state == MissionState::Ready) return true;
  const bool ended = mission.state == MissionState::Failed || mission.state == MissionState::Cancelled;
  return ended && !any_task_started(tasks);
}

}  // namespace

Result<void> set_mission_plan(KestravoState& planner, AgentHost& host, std::string_view id,
                              const std::vector<PlannedTask>& given) {
  // The normalised plan is what gets stored, not `given`; an invalid one returns here with nothing
  // written.
  const auto plan = TRY(validate_plan(given));
  const auto database = host.database();
  auto runner = planner.lock_runner();
  auto db = database->lock();
  const auto mission = TRY(kestravo_mission_get(*db, id));
  if (mission.state != MissionState::Ready) {
    return std::unexpected(AppError::conflict("the plan can be edited only while it waits for approval"));
  }
  // The new plan and its log line go in together.
  auto transaction = TRY(store::Transaction::begin(*db));
  TRY(kestravo_plan_replace(*db, mission.id, plan, mission.worker));
  TRY(kestravo_event_add(*db, mission.id, std::nullopt, "edited", edited_detail(plan.size())));
  return transaction.commit();
}

Result<void> replan_mission(KestravoState& planner, AgentHost& host, std::string_view id) {
  const auto database = host.database();
  auto runner = planner.lock_runner();
  auto db = database->lock();
  const auto mission = TRY(kestravo_mission_get(*db, id));
  const auto tasks = TRY(kestravo_tasks_load(*db, id));
  if (!replannable(mission, tasks)) {
    return std::unexpected(AppError::conflict(
        "only a mission whose tasks never started can be planned again; start a new mission instead"));
  }
  // This matters for a ready mission, which replannable lets through even when one of its tasks
  // has a worktree.
  if (any_task_started(TRY(kestravo_tasks_load(*db, id)))) {
    return std::unexpected(AppError::conflict("tasks of this mission have run; its plan stays"));
  }
  // All or nothing: a mission never stays without its plan and still ready.
  auto transaction = TRY(store::Transaction::begin(*db));
  TRY(kestravo_plan_clear(*db, mission.id));
  // A failed or cancelled mission may still hold a report, so it is cleared along with the plan.
  TRY(kestravo_mission_set_report(*db, mission.id, std::nullopt));
  TRY(kestravo_mission_set_state(*db, mission.id, MissionState::Planning, std::nullopt));
  TRY(kestravo_event_add(*db, mission.id, std::nullopt, "replanning", std::string("the mission is planned again")));
  return transaction.commit();
}

bool mission_folder_open(AgentHost& host, std::string_view mission_folder) {
  const auto root = host.workspace_folder();
  // With no folder open, the answer is false and approve_mission refuses.
  if (!root) return false;
  return folder_form(*root) == folder_form(mission_folder);
}

Result<void> check_mission_folder_trusted(AgentHost& host, const KestravoMission& mission) {
  const auto database = host.database();
  // The lambda limits the database lock to the lookup.
  const auto level = [&] {
    auto db = database->lock();
    return folder_trust(*db, mission.folder);
  }();
  // A folder with no trust decision gives an empty level and is refused like an untrusted one.
  if (level && *level == TrustLevel::Trusted) return {};
  return std::unexpected(AppError::conflict(kUntrustedMissionMessage));
}

Result<void> ensure_mission_worktree(AgentHost& host, const KestravoMission& mission, bool allow_uncommitted) {
  // Makes a repeated call harmless: an approval that failed in its last transaction finds the
  // stored worktree mission on the next try.
  if (mission.worktreeMission) return {};
  const git::WorktreeCheck check = TRY(git::worktree_repo_check(mission.folder));
  if (check.unavailable) {
    return std::unexpected(
        AppError::invalid_input("one worktree per agent is not possible here: " + *check.unavailable));
  }
  // Either this call's flag or the mission's own setting is enough to go on with uncommitted
  // changes.
  if (check.uncommittedCount > 0 && !allow_uncommitted && !mission.allowUncommitted) {
    return std::unexpected(git::uncommitted_changes_error(check.uncommittedCount));
  }
  const git::WorktreeMission worktree_mission = git::worktree_mission_new(check, mission.objective);
  const auto database = host.database();
  {
    // The worktree mission is inserted before the mission is pointed at it, and the block releases
    // this lock before the next one is taken.
    auto db = database->lock();
    TRY(git::worktree_mission_insert(*db, worktree_mission));
  }
  auto db = database->lock();
  return kestravo_mission_set_worktree_mission(*db, mission.id, worktree_mission.id);
}

Result<void> approve_mission(KestravoState& planner, AgentHost& host, std::string_view id, bool allow_uncommitted) {
  const auto database = host.database();
  // Held to the end, so set_mission_plan and replan_mission, which also take it, cannot alter the
  // mission while the database lock is free.
  auto runner = planner.lock_runner();
  const auto mission = TRY([&] {
    auto db = database->lock();
    return kestravo_mission_get(*db, id);
  }());
  if (mission.state != MissionState::Ready) {
    return std::unexpected(AppError::conflict(fmt::format(
        "only a plan that waits for approval can start (the mission is {})", mission_state_text(mission.state))));
  }
  if (!mission_folder_open(host, mission.folder)) {
    return std::unexpected(AppError::conflict("open the mission's folder first"));
  }
  // Trust may have been taken back since the mission was created; its agents are about to run.
  TRY(check_mission_folder_trusted(host, mission));
  // Comes after the folder and trust checks because it runs git in the mission's folder. It takes
  // the database lock itself, so this function locks again only afterwards.
  TRY(ensure_mission_worktree(host, mission, allow_uncommitted));
  auto db = database->lock();
  auto transaction = TRY(store::Transaction::begin(*db));
  TRY(kestravo_mission_set_state(*db, mission.id, MissionState::Running, std::nullopt));
  TRY(kestravo_event_add(*db, mission.id, std::nullopt, "approved",
                         std::string("the plan was approved; the tasks start")));
  return transaction.commit();
}

}  // namespace zolt::kestravo
