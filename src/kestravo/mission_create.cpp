/*
 * Turns a requested configuration, with or without a ready-made plan, into a stored mission. The
 * settings and the plan are checked first, then the workspace and its repository, and only then
 * are the runner and database locks taken, so the git work runs without them. The record is built
 * as a draft and moves to planning or ready inside the same transaction that inserts it. The
 * caller gets the row as the store reads it back.
 */
#include "kestravo/mission_create.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "base/code_points.h"
#include "base/time.h"
#include "base/unicode.h"
#include "git/worktree.h"
#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::kestravo {

namespace {

// The match is exact and case-sensitive: "codex" passes, "Codex" does not, although the refusal
// shows the display names.
bool is_engine(const std::string& agent) {
  return agent == "claude" || agent == "codex";
}

Result<void> check_engine(std::string_view role, const std::string& agent) {
  if (is_engine(agent)) return {};
  return std::unexpected(AppError::invalid_input(fmt::format(
      "the {} must be Claude Code or Codex (the agents whose progress ZOLTMIRVA can follow), not {}", role, agent)));
}

// Walks code points rather than bytes, so a byte inside a multi-byte character is not taken for a
// control character.
bool has_control_character(std::string_view text) {
  for (const auto& point : base::code_points(text)) {
    if (base::is_control_character(point.value)) return true;
  }
  return false;
}

// One task reads "a plan of 1 task was given", three read "a plan of 3 tasks was given".
std::string plan_given_detail(std::size_t count) {
  return fmt::format("a plan of {} task{} was given; it waits for your approval", count, count == 1 ? "" : "s");
}

// Expects a configuration that check_mission_config has already normalised, as it copies the
// settings unchecked. Both time stamps get the same clock reading.
KestravoMission new_mission(const MissionConfig& config, const std::string& folder, const git::WorktreeCheck& check) {
  KestravoMission mission;
  mission.id = new_mission_id();
  mission.repoRoot = check.repoRoot.value_or("");
  // The folder is a path and may hold bytes that are not valid UTF-8. The stored text is the lossy
  // form, so it may differ from the real path in such a case.
  mission.folder = base::lossy_utf8(folder);
  mission.objective = config.objective;
  mission.state = MissionState::Draft;
  mission.planner = config.planner;
  mission.worker = config.worker;
  mission.mode = config.mode;
  mission.maxParallel = config.maxParallel;
  mission.maxRounds = config.maxRounds;
  mission.verifyCommand = config.verifyCommand;
  mission.verifyTimeoutSecs = config.verifyTimeoutSecs;
  mission.allowUncommitted = config.allowUncommitted;
  mission.createdMs = mission.updatedMs = static_cast<std::uint64_t>(base::now_ms_clamped());
  return mission;
}

// The row and its first state (with its plan) go in together: a failure leaves no half-made mission.
Result<KestravoMission> store_new_mission(store::Connection& db, const KestravoMission& mission,
                                          const std::optional<std::vector<PlannedTask>>& plan) {
  auto transaction = TRY(store::Transaction::begin(db));
  TRY(kestravo_mission_insert(db, mission));
  // The draft state never outlives this transaction: without a plan the mission goes to Planning,
  // with one to Ready, where it waits for approval.
  if (!plan) {
    TRY(kestravo_mission_set_state(db, mission.id, MissionState::Planning, std::nullopt));
    TRY(kestravo_event_add(db, mission.id, std::nullopt, "created", std::string("the mission was created")));
  } else {
    TRY(kestravo_plan_replace(db, mission.id, *plan, mission.worker));
    TRY(kestravo_mission_set_state(db, mission.id, MissionState::Ready, std::nullopt));
    TRY(kestravo_event_add(db, mission.id, std::nullopt, "planned", plan_given_detail(plan->size())));
  }
  // Read back before the commit, so the answer already carries the new state, and a failed read
  // also keeps the mission from being stored.
  auto stored = TRY(kestravo_mission_get(db, mission.id));
  TRY(transaction.commit());
  return stored;
}

}  // namespace

// Takes its own copy, changes it and returns it, so callers must go on with the result and not
// with what they passed in. The first setting that fails decides the error.
Result<MissionConfig> check_mission_config(MissionConfig config) {
  config.objective = std::string(base::trim_unicode_white_space(config.objective));
  if (config.objective.empty()) return std::unexpected(AppError::invalid_input("the mission needs an objective"));
  // Counted after trimming and in code points, not bytes: 6000 letters of two bytes each pass,
  // although they take 12000 bytes.
  if (base::code_point_count(config.objective) > kMaxObjectiveChars) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("the objective is longer than {} characters", kMaxObjectiveChars)));
  }
  TRY(check_engine("planner", config.planner));
  TRY(check_engine("worker", config.worker));
  if (config.mode == agents::AgentMode::Plan) {
    return std::unexpected(
        AppError::invalid_input("the agents of a mission change files; plan mode is for the planner only"));
  }
  if (config.maxParallel < 1 || config.maxParallel > kMaxParallelTasks) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("between 1 and {} tasks run at the same time", kMaxParallelTasks)));
  }
  // Zero is allowed and means no correction rounds. The type is unsigned, so only the upper bound
  // needs a test.
  if (config.maxRounds > kMaxCorrectionRounds) {
    return std::unexpected(AppError::invalid_input(fmt::format("at most {} correction rounds", kMaxCorrectionRounds)));
  }
  if (config.verifyCommand) {
    // Trimming comes before the control character test, so a line break at the end is dropped,
    // while one in the middle is refused.
    std::string command(base::trim_unicode_white_space(*config.verifyCommand));
    if (command.empty()) {
      config.verifyCommand.reset();
    } else if (base::code_point_count(command) > kMaxVerifyCommandChars || has_control_character(command)) {
      // The message spells out the limit, so change it together with kMaxVerifyCommandChars. The
      // timeout message below is likewise tied to its two constants.
      return std::unexpected(
          AppError::invalid_input("the verification command must be one line of at most 500 characters"));
    } else {
      config.verifyCommand = std::move(command);
    }
  }
  if (config.verifyTimeoutSecs < kMinVerifyTimeoutSecs || config.verifyTimeoutSecs > kMaxVerifyTimeoutSecs) {
    return std::unexpected(AppError::invalid_input("the verification timeout must be between 10 s and 1 h"));
  }
  return config;
}

Result<KestravoMission> create_mission(KestravoState& planner, AgentHost& host, MissionConfig given,
                                       const std::optional<std::vector<PlannedTask>>& given_plan) {
  const MissionConfig config = TRY(check_mission_config(std::move(given)));
  std::optional<std::vector<PlannedTask>> plan;
  // What gets stored is the plan that validate_plan returns, not the one the caller gave.
  if (given_plan) plan = TRY(validate_plan(*given_plan));

  const auto folder = host.workspace_folder();
  if (!folder) return std::unexpected(AppError::no_workspace());
  if (!host.workspace_trusted()) return std::unexpected(AppError::conflict(kUntrustedMissionMessage));
  const git::WorktreeCheck check = TRY(git::worktree_repo_check(*folder));
  // Tested before the uncommitted changes: allowUncommitted can lift that refusal but not this
  // one.
  if (check.unavailable) {
    return std::unexpected(AppError::invalid_input(
        "KESTRAVO runs every task in a worktree of its own, which is not possible here: " + *check.unavailable));
  }
  if (check.uncommittedCount > 0 && !config.allowUncommitted) {
    return std::unexpected(git::uncommitted_changes_error(check.uncommittedCount));
  }

  const KestravoMission mission = new_mission(config, *folder, check);
  const auto database = host.database();
  // Runner lock before database lock, the same order as in cancelling, resuming and deleting a
  // mission.
  auto runner = planner.lock_runner();
  auto db = database->lock();
  return store_new_mission(*db, mission, plan);
}

}  // namespace zolt::kestravo
