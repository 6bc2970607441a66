// The ownership register of agent worktrees and their missions: the two records, their JSON forms,
// the store operations on them and every naming rule (ids, slugs, repository ids, folders, branches).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::git {

// One agent worktree the program made.
struct Worktree {
  std::string id;
  std::string repoRoot;
  std::string path;
  std::string branch;
  std::string baseCommit;
  std::string owner;
  std::optional<std::uint32_t> sessionId;
  std::string missionId;
  std::string state;
  std::optional<std::string> snapshotCommit;
  std::int64_t createdMs = 0;
  std::int64_t updatedMs = 0;

  bool operator==(const Worktree&) const = default;
};

// One isolated launch grouping worktrees, with its review branch.
struct WorktreeMission {
  std::string id;
  std::string repoRoot;
  std::string baseCommit;
  std::optional<std::string> baseBranch;
  std::optional<std::string> objective;
  std::string reviewBranch;
  std::optional<std::string> reviewPath;
  std::optional<std::string> reviewCommit;
  std::int64_t createdMs = 0;
  std::int64_t updatedMs = 0;

  bool operator==(const WorktreeMission&) const = default;
};

inline constexpr std::string_view kWorktreeColumns =
    "id, repo_root, path, branch, base_commit, owner, session_id, mission_id, state, snapshot_commit, "
    "created_ms, updated_ms";
inline constexpr std::string_view kMissionColumns =
    "id, repo_root, base_commit, base_branch, objective, review_branch, review_path, review_commit, "
    "created_ms, updated_ms";
inline constexpr std::string_view kSnapshotRefPrefix = "refs/zolt/snapshots/";

// The JSON objects, keys in column order, absent values as null.
Json worktree_json(const Worktree& worktree);
Json mission_json(const WorktreeMission& mission);

// Store operations; the caller holds the connection locked for the one operation.
Result<std::int64_t> worktree_insert(store::Connection& conn, const Worktree& worktree);
Result<std::int64_t> worktree_mission_insert(store::Connection& conn, const WorktreeMission& mission);
// NotFound "worktree {id} is not one ZOLTMIRVA created" when there is no row.
Result<Worktree> worktree_get(store::Connection& conn, const std::string& id);
// The first row of a SELECT of the worktree columns; none when there is no row.
Result<std::optional<Worktree>> worktree_query_one(store::Statement& statement);
// Every row of a SELECT of the worktree columns, in row order.
Result<std::vector<Worktree>> worktree_rows_collect(store::Statement& statement);
// The rows of a repository that are not removed, oldest first.
Result<std::vector<Worktree>> worktrees_of_repo(store::Connection& conn, const std::string& repo_root);
// The rows of a mission that are not removed, oldest first.
Result<std::vector<Worktree>> worktrees_of_mission(store::Connection& conn, const std::string& mission_id);
// NotFound "mission {id}" when there is no row.
Result<WorktreeMission> worktree_mission_get(store::Connection& conn, const std::string& id);
// The next row of a SELECT of the mission columns; none at the end.
Result<std::optional<WorktreeMission>> worktree_mission_next(store::Statement& statement);
Result<std::int64_t> worktree_set_removed(store::Connection& conn, const std::string& id);
Result<std::int64_t> worktree_set_session(store::Connection& conn, const std::string& id);
Result<std::int64_t> worktree_set_snapshot(store::Connection& conn, const std::string& id, const std::string& commit);
Result<std::int64_t> worktree_mission_set_review(store::Connection& conn, const std::string& id,
                                                 const std::optional<std::string>& review_path,
                                                 const std::optional<std::string>& review_commit);

// InvalidInput "not a worktree or mission id: {id}" unless 4 to 40 ASCII letters, digits or "-".
Result<void> check_worktree_id(std::string_view id);
// 8 lower-case hex digits taken from a random version-4 UUID.
std::string short_id();
// The owner as a branch-name part of at most 24 characters; "agent" when nothing is left.
std::string owner_slug(std::string_view owner);
// The folder name grouping one repository's worktrees: "{name}-{8 hex digits}".
std::string repo_id(const std::string& repo_root);
// The comparison text of a path: "\" as "/", no trailing "/".
std::string path_key(std::string_view path);
// Whether two paths name the same folder (canonical where possible).
bool same_folder(const std::string& a, const std::string& b);

// The branch and folder names.
std::string agent_branch(std::string_view mission_id, std::string_view owner, std::string_view id);
std::string review_branch_name(std::string_view mission_id);
std::string snapshot_ref(std::string_view id);

}  // namespace zolt::git
