// Bringing a mission's review worktree back after an integration that was cut short.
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

enum class Checkout { Sound, Rebuild, Leave };

// How many first-parent steps back an interrupted renewal is looked for; each integration adds one per
// merged worktree.
constexpr const char* kEarlierTips = "4096";

std::optional<std::string> branch_tip(const std::string& root, const std::string& branch) {
  const auto read = run_git(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
  if (!read || !read->status.success()) return std::nullopt;
  return std::string(detail::trim_unicode(base::lossy_utf8(read->stdout_bytes)));
}

// A checkout whose branch moved under it shows the move as staged changes: nothing in its files differs
// from its index, and its index is exactly the tree of an earlier tip of the branch. That is no change of
// the user's, and renewing the checkout loses nothing.
Result<bool> shows_an_earlier_tip(const std::string& root, const std::string& folder, const std::string& tip,
                                  const std::vector<StatusFile>& files) {
  for (const auto& file : files) {
    if (file.untracked || file.conflicted || file.worktree != '.') return false;
  }
  const std::string index_tree = std::string(detail::trim_unicode(TRY(git_output(folder, {"write-tree"}))));
  const std::string trees = TRY(git_output(root, {"log", "--first-parent", "--format=%T", "-n", kEarlierTips, tip}));
  for (const auto line : detail::split_lines(trees)) {
    if (detail::trim_unicode(line) == index_tree) return true;
  }
  return false;
}

Result<Checkout> judge_checkout(const std::string& root, const std::string& folder, const std::string& branch,
                                const std::string& tip, const GitWorktreeEntry* entry) {
  std::error_code error;
  if (!entry || entry->prunable || !std::filesystem::is_directory(folder, error)) return Checkout::Rebuild;
  // A lock of git's own add means the add never finished; any other lock is the user's.
  if (entry->lockReason) return *entry->lockReason == "initializing" ? Checkout::Rebuild : Checkout::Leave;
  if (!entry->branch || *entry->branch != branch) return Checkout::Leave;
  const GitStatus status = TRY(read_git_status(folder));
  // A folder whose checkout git no longer finds there (its .git file gone) shows no status of its own.
  if (!status.repoRoot || !same_folder(*status.repoRoot, folder)) return Checkout::Rebuild;
  if (status.files.empty()) return Checkout::Sound;
  return TRY(shows_an_earlier_tip(root, folder, tip, status.files)) ? Checkout::Rebuild : Checkout::Leave;
}

}  // namespace

Result<WorktreeMission> review_worktree_repair(store::Database& db, const std::string& data_dir,
                                               WorktreeMission mission) {
  // Only a mission that was integrated before has a review worktree to bring back.
  if (!mission.reviewCommit && !mission.reviewPath) return mission;
  const std::string& root = mission.repoRoot;
  const auto tip = branch_tip(root, mission.reviewBranch);
  if (!tip) return mission;
  const std::string folder = review_folder(data_dir, root, mission.id);
  const auto entries = TRY(git_worktree_list(root));
  const GitWorktreeEntry* entry = nullptr;
  for (const auto& candidate : entries) {
    if (same_folder(candidate.path, folder)) {
      if (!entry) entry = &candidate;
    } else if (candidate.branch && *candidate.branch == mission.reviewBranch) {
      return mission;  // the user took the branch elsewhere; the integration says so when it needs it
    }
  }
  const Checkout checkout = TRY(judge_checkout(root, folder, mission.reviewBranch, *tip, entry));
  if (checkout == Checkout::Leave) return mission;
  if (checkout == Checkout::Rebuild) {
    TRY(detail::take_down_review_worktree(root, folder, mission.reviewBranch));
    TRY(detail::add_review_worktree(root, folder, mission.reviewBranch));
  }
  std::error_code error;
  const auto canonical = std::filesystem::canonical(folder, error);
  const std::string path = base::lossy_utf8(error ? folder : canonical.string());
  if (mission.reviewPath == path && mission.reviewCommit == *tip) return mission;
  {
    auto conn = db.lock();
    TRY(worktree_mission_set_review(*conn, mission.id, path, *tip));
  }
  mission.reviewPath = path;
  mission.reviewCommit = *tip;
  return mission;
}

Result<WorktreeMission> review_worktree_repair_when_idle(store::Database& db, const std::string& data_dir,
                                                         const WorktreeMission& mission) {
  std::unique_lock lock(detail::review_lock(), std::try_to_lock);
  // An integration at work is in the middle of renewing the checkout; it finishes the job itself.
  if (!lock.owns_lock()) return mission;
  return review_worktree_repair(db, data_dir, mission);
}

}  // namespace zolt::git
