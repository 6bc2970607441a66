// Agent worktrees from creation through snapshots, conflict checks, integration into a mission's
// review branch, lists and views to removal and pruning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "git/diff_text.h"
#include "git/runner.h"
#include "git/status.h"
#include "git/worktree_plumbing.h"
#include "git/worktree_records.h"
#include "store/database.h"

namespace zolt::git {

// Whether a folder can host agent worktrees, and what its checkout holds.
struct WorktreeCheck {
  std::string folder;
  std::optional<std::string> repoRoot;
  std::optional<std::string> branch;
  std::optional<std::string> head;
  std::vector<std::string> uncommitted;
  std::uint32_t uncommittedCount = 0;
  std::optional<std::string> unavailable;
};
Json worktree_check_json(const WorktreeCheck& check);

struct WorktreeRequest {
  std::string folder;
  std::string data_dir;
  std::string owner;
  std::optional<std::string> missionId;
  std::optional<std::string> objective;
  std::optional<std::string> startCommit;
  bool allowUncommitted = false;
};

// One file of a name-status diff.
struct ChangedFile {
  std::string path;
  char status = 'M';
  std::optional<std::string> origPath;

  bool operator==(const ChangedFile&) const = default;
};
Json changed_files_json(const std::vector<ChangedFile>& files);

// A worktree row proven to still be the worktree the program made.
struct OwnedWorktree {
  Worktree row;
  std::string repo_root;
};

inline constexpr std::size_t kOwnerMaxChars = 60;
inline constexpr std::size_t kWorktreeDiffLimit = 204'800;
// The largest file worktree_file answers; a bigger one shows as not readable.
inline constexpr std::uint64_t kWorktreeFileLimit = 16ull * 1024 * 1024;

// --- check and creation ---
Result<WorktreeCheck> worktree_repo_check(const std::string& folder);
WorktreeMission worktree_mission_new(const WorktreeCheck& check, const std::optional<std::string>& objective);
Result<Worktree> worktree_add(store::Database& db, const WorktreeRequest& request);
Result<OwnedWorktree> worktree_require_owned(store::Database& db, const std::string& id);
// The same, calling `meanwhile` with the row once it is read, before git is asked about the folder, so
// a caller can start read-only git runs of its own that go on during the check.
Result<OwnedWorktree> worktree_require_owned(store::Database& db, const std::string& id,
                                             const std::function<void(const Worktree&)>& meanwhile);
Result<std::vector<ChangedFile>> git_diff_name_status(const std::string& folder, const std::string& from,
                                                      const std::string& to);
// The arguments of that diff, and its answer read from a finished run (for a run started beside others).
std::vector<std::string> diff_name_status_args(const std::string& from, const std::string& to);
Result<std::vector<ChangedFile>> name_status_of(Result<GitRun> run);
std::vector<ChangedFile> parse_name_status(std::string_view output);
AppError uncommitted_changes_error(std::uint32_t count);
// The path relative to the root with its bytes kept; the path unchanged outside the root.
std::string repo_relative_path(const std::string& root, const std::string& path);

// --- snapshots ---
struct WorktreeSnapshot {
  std::string id;
  std::string commit;
  std::vector<ChangedFile> files;
};
Json worktree_snapshot_json(const WorktreeSnapshot& snapshot);

// A new temporary index path in TMPDIR (else /tmp): "zolt-index-" and 32 hex digits.
std::string temporary_index_path();
// The tree of the folder's current files, written through a temporary index seeded from the
// worktree's own index (so git reuses its file stat data); the worktree's index is not touched.
Result<std::string> worktree_current_tree(const std::string& folder);
Result<WorktreeSnapshot> worktree_snapshot(store::Database& db, const std::string& id);

// --- conflict checks ---
struct ConflictPair {
  std::string a;
  std::string b;
  std::vector<std::string> files;
};
struct ConflictReport {
  std::string missionId;
  std::vector<std::string> checked;
  std::vector<std::string> unchecked;
  std::vector<ConflictPair> pairs;
};
Json conflict_report_json(const ConflictReport& report);
Result<ConflictReport> worktree_conflict_check(store::Database& db, const std::string& mission_id);

// --- integration ---
struct SkippedWorktree {
  std::string id;
  std::string reason;
};
struct ConflictedWorktree {
  std::string id;
  std::vector<std::string> files;
};
struct IntegrationOutcome {
  std::string missionId;
  std::string reviewBranch;
  std::optional<std::string> reviewCommit;
  std::optional<std::string> reviewPath;
  std::vector<std::string> integrated;
  std::vector<SkippedWorktree> skipped;
  std::vector<ConflictedWorktree> conflicts;
};
Json integration_outcome_json(const IntegrationOutcome& outcome);
inline constexpr std::size_t kMaxIntegrationIds = 64;
Result<IntegrationOutcome> worktree_merge_into_review(store::Database& db, const std::string& data_dir,
                                                      const std::string& mission_id,
                                                      const std::vector<std::string>& ids);
// The update-ref arguments that move a review branch only from the tip it was read at: for a branch
// that did not exist, git's all-zero id, so that a branch made meanwhile is not overwritten.
std::vector<std::string> review_branch_update(const std::string& ref, const std::string& tip,
                                              const std::optional<std::string>& old_tip);
// The review worktree's folder of a mission.
std::string review_folder(const std::string& data_dir, const std::string& repo_root, const std::string& mission_id);
// Makes the review worktree of a mission that was integrated before a checkout of its review branch's
// tip again when an integration was cut short (killed, or `git worktree add` failed): rebuilt when it is
// missing, half made, or still shows an older tip with nothing the user changed. A checkout with changes
// of the user's, on another branch, or locked by the user is left alone, as is a branch the user checked
// out elsewhere. The mission row then records the folder and the tip; answers the mission as it now is.
Result<WorktreeMission> review_worktree_repair(store::Database& db, const std::string& data_dir,
                                               WorktreeMission mission);
// The same, skipped while an integration runs (it renews the checkout itself).
Result<WorktreeMission> review_worktree_repair_when_idle(store::Database& db, const std::string& data_dir,
                                                         const WorktreeMission& mission);

// --- lists ---
struct ListedWorktree {
  Worktree row;
  bool present = false;
  std::optional<std::string> head;
  std::vector<StatusFile> changes;
  std::uint32_t commitsAhead = 0;
};
Json listed_worktree_json(const ListedWorktree& listed);
struct ListedMission {
  WorktreeMission mission;
  bool reviewPresent = false;
};
Json listed_mission_json(const ListedMission& listed);
Result<std::vector<ListedWorktree>> worktree_list_rows(store::Database& db, const std::string& folder);
Result<std::vector<ListedMission>> worktree_missions_of_repo(store::Database& db, const std::string& folder);

// --- diff and file views ---
Result<DiffText> worktree_diff_text(store::Database& db, const std::string& id);
struct FileVersions {
  std::string path;
  std::optional<std::string> original;
  std::optional<std::string> modified;
};
Json file_versions_json(const FileVersions& versions);
Result<FileVersions> worktree_file_versions(store::Database& db, const std::string& id, const std::string& path);

// --- removal and pruning ---
struct RemoveOutcome {
  std::string id;
  bool branchDeleted = false;
  std::optional<std::string> branchKept;
};
Json remove_outcome_json(const RemoveOutcome& outcome);
Result<RemoveOutcome> worktree_retire(store::Database& db, const std::string& id, bool force);
Result<std::uint32_t> worktree_prune_vanished(store::Database& db, const std::string& folder);

// --- verification requests ---
struct VerifyRequest {
  std::string command;
  std::uint64_t timeoutSecs = 0;
  std::uint32_t maxRounds = 0;
};
Result<void> check_verify_request(const VerifyRequest& request);

}  // namespace zolt::git
