// Pairwise conflict checks between a mission's collected worktrees, and their integration into the
// mission's review branch with one guarded branch move and a review checkout.
#include <fmt/format.h>

#include <filesystem>

#include "base/unicode.h"
#include "git/detail/review_checkout.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "git/worktree.h"

namespace zolt::git {

namespace {

// The user may have edited files in the review worktree; renewing it must never throw those edits away.
// Asked before the review branch moves, since afterwards every file of the new tip looks changed there.
Result<void> require_clean_review(const std::string& root, const std::string& folder) {
  const auto entries = TRY(git_worktree_list(root));
  for (const auto& entry : entries) {
    if (!same_folder(entry.path, folder)) continue;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return {};
    const GitStatus status = TRY(read_git_status(folder));
    if (status.files.empty()) return {};
    const std::size_t n = status.files.size();
    return std::unexpected(AppError::conflict(
        fmt::format("the review worktree {} has {} uncommitted change{}; commit or discard them there first "
                    "(nothing was merged)",
                    folder, n, n == 1 ? "" : "s")));
  }
  return {};
}

}  // namespace

Json conflict_report_json(const ConflictReport& report) {
  Json out = Json::object();
  out["missionId"] = report.missionId;
  out["checked"] = report.checked;
  out["unchecked"] = report.unchecked;
  Json pairs = Json::array();
  for (const auto& pair : report.pairs) {
    Json entry = Json::object();
    entry["a"] = pair.a;
    entry["b"] = pair.b;
    entry["files"] = pair.files;
    pairs.push_back(std::move(entry));
  }
  out["pairs"] = std::move(pairs);
  return out;
}

Result<ConflictReport> worktree_conflict_check(store::Database& db, const std::string& mission_id) {
  TRY(check_worktree_id(mission_id));
  WorktreeMission mission;
  std::vector<Worktree> rows;
  {
    auto conn = db.lock();
    mission = TRY(worktree_mission_get(*conn, mission_id));
    rows = TRY(worktrees_of_mission(*conn, mission_id));
  }
  ConflictReport report;
  report.missionId = mission.id;
  std::vector<std::pair<std::string, std::string>> collected;
  for (const auto& row : rows) {
    if (row.snapshotCommit && git_commit_exists(mission.repoRoot, *row.snapshotCommit)) {
      report.checked.push_back(row.id);
      collected.emplace_back(row.id, *row.snapshotCommit);
    } else {
      report.unchecked.push_back(row.id);
    }
  }
  for (std::size_t i = 0; i < collected.size(); ++i) {
    for (std::size_t j = i + 1; j < collected.size(); ++j) {
      const MergeTreeOutcome outcome = TRY(git_merge_tree(mission.repoRoot, collected[i].second, collected[j].second));
      if (!outcome.clean()) report.pairs.push_back({collected[i].first, collected[j].first, outcome.conflicts});
    }
  }
  return report;
}

Json integration_outcome_json(const IntegrationOutcome& outcome) {
  Json out = Json::object();
  out["missionId"] = outcome.missionId;
  out["reviewBranch"] = outcome.reviewBranch;
  out["reviewCommit"] = optional_json(outcome.reviewCommit);
  out["reviewPath"] = optional_json(outcome.reviewPath);
  out["integrated"] = outcome.integrated;
  Json skipped = Json::array();
  for (const auto& skip : outcome.skipped) {
    Json entry = Json::object();
    entry["id"] = skip.id;
    entry["reason"] = skip.reason;
    skipped.push_back(std::move(entry));
  }
  out["skipped"] = std::move(skipped);
  Json conflicts = Json::array();
  for (const auto& conflict : outcome.conflicts) {
    Json entry = Json::object();
    entry["id"] = conflict.id;
    entry["files"] = conflict.files;
    conflicts.push_back(std::move(entry));
  }
  out["conflicts"] = std::move(conflicts);
  return out;
}

std::vector<std::string> review_branch_update(const std::string& ref, const std::string& tip,
                                              const std::optional<std::string>& old_tip) {
  // git's all-zero id (in the repository's hash length) as the old value: the ref must not exist yet.
  return {"update-ref", ref, tip, old_tip ? *old_tip : std::string(tip.size() == 64 ? 64 : 40, '0')};
}

std::string review_folder(const std::string& data_dir, const std::string& repo_root, const std::string& mission_id) {
  return (std::filesystem::path(data_dir) / "worktrees" / repo_id(repo_root) / ("review-" + mission_id)).string();
}

Result<IntegrationOutcome> worktree_merge_into_review(store::Database& db, const std::string& data_dir,
                                                      const std::string& mission_id,
                                                      const std::vector<std::string>& ids) {
  TRY(check_worktree_id(mission_id));
  WorktreeMission mission = TRY([&] {
    auto conn = db.lock();
    return worktree_mission_get(*conn, mission_id);
  }());
  std::lock_guard review_guard(detail::review_lock());
  // A run cut short before this one may have left the checkout missing, half made or behind its branch;
  // it is put right first, so that neither a merge nor the early return below builds on it.
  mission = TRY(review_worktree_repair(db, data_dir, std::move(mission)));
  const std::string& root = mission.repoRoot;
  const std::string branch_ref = "refs/heads/" + mission.reviewBranch;
  const GitRun read = TRY(run_git(root, {"rev-parse", "--verify", "--quiet", branch_ref}));
  std::optional<std::string> old_tip;
  if (read.status.success()) old_tip = std::string(detail::trim_unicode(base::lossy_utf8(read.stdout_bytes)));
  const std::string start = old_tip.value_or(mission.baseCommit);
  std::string tip = start;

  IntegrationOutcome outcome;
  outcome.missionId = mission.id;
  outcome.reviewBranch = mission.reviewBranch;
  outcome.reviewCommit = mission.reviewCommit;
  outcome.reviewPath = mission.reviewPath;
  for (const auto& id : ids) {
    // A worktree of another mission may live in another repository, where git is not to run at all.
    if (check_worktree_id(id)) {
      auto conn = db.lock();
      const auto stored = worktree_get(*conn, id);
      if (stored && stored->missionId != mission.id) {
        outcome.skipped.push_back({id, "belongs to another mission"});
        continue;
      }
    }
    auto owned = worktree_require_owned(db, id);
    if (!owned) {
      outcome.skipped.push_back({id, app_error_message(owned.error())});
      continue;
    }
    const Worktree& row = owned->row;
    if (row.missionId != mission.id) {
      outcome.skipped.push_back({id, "belongs to another mission"});
      continue;
    }
    if (!row.snapshotCommit || !git_commit_exists(root, *row.snapshotCommit)) {
      outcome.skipped.push_back({id, "not collected yet"});
      continue;
    }
    const std::string& snapshot = *row.snapshotCommit;
    if (TRY(git_is_ancestor(root, snapshot, tip))) {
      outcome.skipped.push_back({id, "already integrated"});
      continue;
    }
    const MergeTreeOutcome merged = TRY(git_merge_tree(root, tip, snapshot));
    if (!merged.clean()) {
      outcome.conflicts.push_back({id, merged.conflicts});
      continue;
    }
    tip = TRY(git_commit_tree(root, merged.tree, {tip, snapshot},
                              fmt::format("zolt: integrate {} ({})", row.owner, row.branch)));
    outcome.integrated.push_back(id);
  }

  const std::string folder = review_folder(data_dir, root, mission.id);
  if (tip != start) {
    const auto entries = TRY(git_worktree_list(root));
    for (const auto& entry : entries) {
      if (entry.branch && *entry.branch == mission.reviewBranch && !same_folder(entry.path, folder)) {
        return std::unexpected(AppError::conflict(
            fmt::format("{} is checked out in {}; switch that checkout to another branch first (nothing was merged)",
                        mission.reviewBranch, entry.path)));
      }
    }
    TRY(require_clean_review(root, folder));
    // The checkout goes before the branch moves: cut short in between, no checkout is left showing the
    // old tip's files as changes against the new one, and the next run makes it again.
    TRY(detail::take_down_review_worktree(root, folder, mission.reviewBranch));
    // The expected old value guards against a concurrent move; for a branch that did not exist the
    // all-zero value makes git refuse when someone created it meanwhile.
    if (auto moved = git_output(root, review_branch_update(branch_ref, tip, old_tip)); !moved) {
      if (old_tip) (void)detail::add_review_worktree(root, folder, mission.reviewBranch);
      return std::unexpected(moved.error());
    }
    outcome.reviewCommit = tip;
    auto conn = db.lock();
    TRY(worktree_mission_set_review(*conn, mission.id, mission.reviewPath, tip));
  }
  if (outcome.integrated.empty() && (outcome.reviewPath || tip == mission.baseCommit)) return outcome;
  if (tip == start) TRY(require_clean_review(root, folder));

  TRY(detail::take_down_review_worktree(root, folder, mission.reviewBranch));
  TRY(detail::add_review_worktree(root, folder, mission.reviewBranch));
  std::error_code error;
  const auto canonical = std::filesystem::canonical(folder, error);
  outcome.reviewPath = base::lossy_utf8(error ? folder : canonical.string());
  outcome.reviewCommit = tip;
  auto conn = db.lock();
  TRY(worktree_mission_set_review(*conn, mission.id, outcome.reviewPath, tip));
  return outcome;
}

}  // namespace zolt::git
