// The agent worktree commands: check, create, collect, conflicts, integrate, lists, diff and file views,
// verify, remove and prune.
#include "git/worktree.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/code_points.h"
#include "commands/git_workspace.h"
#include "commands/registry.h"
#include "composer/verification.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "store/database.h"

namespace zolt::commands {

namespace {

// Where a verification runs: an agent worktree, or a mission's review worktree.
struct VerifyTarget {
  // False makes the id of a verification a worktree's, true makes it a mission's; worktree_verify
  // chooses its lookup by this.
  bool review = false;
  // Accepts exactly two strings, so "Review" with a capital is an unknown variant. The type is
  // tested first because get<std::string> throws on a value that is not a string.
  static std::expected<VerifyTarget, std::string> from_json_value(const Json& value) {
    if (!value.is_string()) return std::unexpected(base::invalid_type(value, "enum VerifyTarget"));
    const std::string name = value.get<std::string>();
    if (name == "worktree") return VerifyTarget{false};
    if (name == "review") return VerifyTarget{true};
    return std::unexpected("unknown variant `" + name + "`, expected `worktree` or `review`");
  }
};

// The pointer is borrowed from the state, which keeps ownership, and is never null on success, so
// callers use it without a test.
Result<store::Database*> database(AppState& state) {
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  return state.db.get();
}

// The first root of the open workspace, once git may run in it.
Result<std::string> first_workspace_root(AppState& state) {
  const auto roots = TRY(require_workspace_roots(state));
  // The gate comes before the root is handed out, so a command that starts here stops with the
  // gate's error before it calls git.
  TRY(git_may_run(state));
  return roots.front();
}

// The trust gate for a worktree or mission named by id, through the repository its row names; an id
// without a row goes on to fail on its own, before any git runs.
template <typename Row>
Result<void> row_trusted(AppState& state, const std::string& id,
                         Result<Row> (*get_row)(store::Connection&, const std::string&)) {
  store::Database* db = TRY(database(state));
  // A malformed id is not looked up. Success from this function therefore does not mean the id
  // exists, and the caller's next step has to deal with that.
  if (!git::check_worktree_id(id)) return {};
  std::optional<std::string> root;
  {
    // The root is copied out of the row so that the connection is released before git_may_run_in
    // is called.
    auto conn = db->lock();
    if (auto row = get_row(*conn, id)) root = row->repoRoot;
  }
  if (!root) return {};
  // Judges the repository the row names, not the open workspace, since an id may belong to another
  // repository.
  return git_may_run_in(state, *root);
}

Result<void> worktree_trusted(AppState& state, const std::string& id) { return row_trusted(state, id, &git::worktree_get); }

Result<void> mission_trusted(AppState& state, const std::string& id) {
  return row_trusted(state, id, &git::worktree_mission_get);
}

// Does nothing when no database is open, so logging cannot fail a command for that reason.
void audit(AppState& state, std::string_view action, const std::string& target, const std::string& detail) {
  if (state.db) store::audit_record(*state.db, action, target, detail);
}

Result<Json> worktree_check(AppState& state) {
  const std::string root = TRY(first_workspace_root(state));
  return git::worktree_check_json(TRY(git::worktree_repo_check(root)));
}

// Works on the first root of the workspace only. The request gathers the caller's choices with
// that root and the data folder, and worktree_add returns the row that is both logged and
// answered.
Result<Json> worktree_create(AppState& state, std::optional<std::string> mission_id, std::string owner,
                             std::optional<std::string> objective, bool allow_uncommitted) {
  const std::string root = TRY(first_workspace_root(state));
  store::Database* db = TRY(database(state));
  git::WorktreeRequest request;
  request.folder = root;
  request.data_dir = state.data_dir;
  request.owner = std::move(owner);
  request.missionId = std::move(mission_id);
  request.objective = std::move(objective);
  request.allowUncommitted = allow_uncommitted;
  const git::Worktree row = TRY(git::worktree_add(*db, request));
  // Owner is read from the row, because the argument was moved into the request above.
  audit(state, "worktree.create", row.path, fmt::format("{} on {}", row.owner, row.branch));
  return git::worktree_json(row);
}

Result<Json> worktree_collect(AppState& state, std::string id) {
  TRY(worktree_trusted(state, id));
  store::Database* db = TRY(database(state));
  const git::WorktreeSnapshot snapshot = TRY(git::worktree_snapshot(*db, id));
  // Written after the snapshot succeeded, with its commit and the number of files, in the form
  // "<commit> (3 file(s))".
  audit(state, "worktree.collect", snapshot.id, fmt::format("{} ({} file(s))", snapshot.commit, snapshot.files.size()));
  return git::worktree_snapshot_json(snapshot);
}

Result<Json> worktree_conflicts(AppState& state, std::string mission_id) {
  TRY(mission_trusted(state, mission_id));
  store::Database* db = TRY(database(state));
  return git::conflict_report_json(TRY(git::worktree_conflict_check(*db, mission_id)));
}

Result<Json> worktree_integrate(AppState& state, std::string mission_id, std::vector<std::string> ids) {
  if (ids.empty()) return std::unexpected(AppError::invalid_input("choose at least one worktree to integrate"));
  // The message below spells the limit out as 64, so it has to change together with
  // kMaxIntegrationIds.
  if (ids.size() > git::kMaxIntegrationIds) {
    return std::unexpected(AppError::invalid_input("at most 64 worktrees per integration"));
  }
  TRY(mission_trusted(state, mission_id));
  store::Database* db = TRY(database(state));
  const git::IntegrationOutcome outcome = TRY(git::worktree_merge_into_review(*db, state.data_dir, mission_id, ids));
  // Skipped worktrees and conflicts are part of a successful outcome, not an error, so all three
  // counts are logged and the caller must read the answer to learn of them.
  audit(state, "worktree.integrate", outcome.reviewBranch,
        fmt::format("{} integrated, {} skipped, {} with conflicts", outcome.integrated.size(), outcome.skipped.size(),
                    outcome.conflicts.size()));
  return git::integration_outcome_json(outcome);
}

Result<Json> worktree_list(AppState& state) {
  const std::string root = TRY(first_workspace_root(state));
  store::Database* db = TRY(database(state));
  Json answer = Json::array();
  for (const auto& item : TRY(git::worktree_list_rows(*db, root))) answer.push_back(git::listed_worktree_json(item));
  return answer;
}

// Follows links, and answers false for a missing path or any other failure of stat.
bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<Json> worktree_missions(AppState& state) {
  const std::string root = TRY(first_workspace_root(state));
  store::Database* db = TRY(database(state));
  Json answer = Json::array();
  // Taken by reference to non-const, since a repair replaces the mission inside the item before it
  // is turned into JSON.
  for (auto& item : TRY(git::worktree_missions_of_repo(*db, root))) {
    // Opening the review puts right a review worktree that an interrupted integration left behind; the
    // list is still answered when that fails, showing what is there.
    if (mission_trusted(state, item.mission.id)) {
      // Reached only for a mission that passes the gate; one that does not is listed as it was
      // read, so a refusal does not empty the list.
      if (auto repaired = git::review_worktree_repair_when_idle(*db, state.data_dir, item.mission)) {
        item.mission = std::move(*repaired);
        // The flag was set before the repair, so it is worked out again from the repaired mission.
        // A mission without a review path gives false, and the path is then not dereferenced.
        item.reviewPresent = item.mission.reviewPath && is_directory(*item.mission.reviewPath);
      }
    }
    answer.push_back(git::listed_mission_json(item));
  }
  return answer;
}

Result<Json> worktree_diff(AppState& state, std::string id) {
  TRY(worktree_trusted(state, id));
  store::Database* db = TRY(database(state));
  return git::diff_text_json(TRY(git::worktree_diff_text(*db, id)));
}

Result<Json> worktree_file(AppState& state, std::string id, std::string path) {
  TRY(worktree_trusted(state, id));
  store::Database* db = TRY(database(state));
  return git::file_versions_json(TRY(git::worktree_file_versions(*db, id, path)));
}

// Checks the request and the id, looks up the folder, makes sure it exists, passes the trust gate
// and only then runs the command. It does not use row_trusted, because it reads the row anyway and
// a missing row has to be an error here.
Result<Json> worktree_verify(AppState& state, VerifyTarget target, std::string id, std::string command,
                             std::uint64_t timeout_secs) {
  TRY(git::check_verify_request({command, timeout_secs, 0}));
  TRY(git::check_worktree_id(id));
  store::Database* db = TRY(database(state));
  std::string folder;
  std::string repo_root;
  {
    // The folder and the repository root are copied out inside this block, so the database is not
    // locked while the command runs, which may take up to the timeout.
    auto conn = db->lock();
    if (target.review) {
      const git::WorktreeMission mission = TRY(git::worktree_mission_get(*conn, id));
      // A mission has no review path until something is integrated, so there is no folder to run
      // in yet.
      if (!mission.reviewPath) {
        return std::unexpected(AppError::conflict("nothing has been integrated into the review branch yet"));
      }
      folder = *mission.reviewPath;
      repo_root = mission.repoRoot;
    } else {
      const git::Worktree row = TRY(git::worktree_get(*conn, id));
      // The row outlives its worktree, so finding it is not enough: only an active one still has a
      // folder to verify.
      if (row.state != "active") return std::unexpected(AppError::conflict(fmt::format("worktree {} was removed", id)));
      folder = row.path;
      repo_root = row.repoRoot;
    }
  }
  // An active row does not prove the folder is there, as it may have been deleted outside the
  // program. The test comes before the run because the command is given this folder.
  if (!is_directory(folder)) return std::unexpected(AppError::not_found(folder + " does not exist any more"));
  // The command comes from the user, but it runs on the repository's own files (scripts, build files),
  // which a downloaded repository controls: like git, it runs only in a trusted folder.
  TRY(git_may_run_in(state, repo_root));
  // The trimmed text is both what runs and what is logged, so the record shows the command as it
  // was run.
  const std::string trimmed(base::trim_unicode_white_space(command));
  const composer::Verification result = composer::run_shell_command(trimmed, folder, timeout_secs);
  // A command that fails is still a normal answer: the result carries passed or not, and the audit
  // record says the same.
  audit(state, "worktree.verify", fmt::format("{} in {}", trimmed, folder), result.passed ? "passed" : "failed");
  return composer::verification_to_json(result);
}

Result<Json> worktree_remove(AppState& state, std::string id, bool force) {
  TRY(worktree_trusted(state, id));
  store::Database* db = TRY(database(state));
  const git::RemoveOutcome outcome = TRY(git::worktree_retire(*db, id, force));
  // The detail shows what the caller asked for, not whether force turned out to be needed. A
  // removal that worktree_retire refuses returns above and is not logged here.
  audit(state, "worktree.remove", outcome.id, force ? "forced" : "clean");
  return git::remove_outcome_json(outcome);
}

// Starts from first_workspace_root, so it covers the first root only and is stopped by the same
// gate as the lists.
Result<std::uint32_t> worktree_prune(AppState& state) {
  const std::string root = TRY(first_workspace_root(state));
  store::Database* db = TRY(database(state));
  return git::worktree_prune_vanished(*db, root);
}

}  // namespace

// As the names follow the order of the parameters after AppState, "target" belongs to the
// VerifyTarget parameter and carries "worktree" or "review".
void register_worktree_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("worktree_check", CommandMode::Task, {}, &worktree_check));
  table.add(bind_command("worktree_create", CommandMode::Task, {"missionId", "owner", "objective", "allowUncommitted"},
                         &worktree_create));
  table.add(bind_command("worktree_collect", CommandMode::Task, {"id"}, &worktree_collect));
  table.add(bind_command("worktree_conflicts", CommandMode::Task, {"missionId"}, &worktree_conflicts));
  table.add(bind_command("worktree_integrate", CommandMode::Task, {"missionId", "ids"}, &worktree_integrate));
  table.add(bind_command("worktree_list", CommandMode::Task, {}, &worktree_list));
  table.add(bind_command("worktree_missions", CommandMode::Task, {}, &worktree_missions));
  table.add(bind_command("worktree_diff", CommandMode::Task, {"id"}, &worktree_diff));
  table.add(bind_command("worktree_file", CommandMode::Task, {"id", "path"}, &worktree_file));
  table.add(
      bind_command("worktree_verify", CommandMode::Task, {"target", "id", "command", "timeoutSecs"}, &worktree_verify));
  table.add(bind_command("worktree_remove", CommandMode::Task, {"id", "force"}, &worktree_remove));
  table.add(bind_command("worktree_prune", CommandMode::Task, {}, &worktree_prune));
}

}  // namespace zolt::commands
