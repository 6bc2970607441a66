/*
 * Stores worktrees and missions as database rows, reads them back, and derives the ids, branch
 * names and folder names that tie a row to git. Reads and writes go by column position, so the
 * readers, the inserts and the column-list constants must keep one order. Removing a worktree only
 * changes its state: lists leave such rows out, while a lookup by id still finds them. The
 * functions that take a connection do not lock it; callers such as worktree_add hold the lock.
 */
#include "git/worktree_records.h"

#include <fmt/format.h>
#include <glib.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>

#include "base/code_points.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace zolt::git {

namespace {

// The tail is pasted into the SQL as it is, so it must be fixed text; values belong in
// placeholders and are bound afterwards.
std::string select_worktrees(std::string_view tail) {
  return fmt::format("SELECT {} FROM worktrees {}", kWorktreeColumns, tail);
}

// The indexes follow the order of kWorktreeColumns, which is also the order worktree_insert binds
// in. A new column must be added in all three places, or later fields read their neighbour's
// value. The statement must already stand on a row.
Result<Worktree> read_worktree(store::Statement& row) {
  Worktree w;
  w.id = TRY(row.text(0));
  w.repoRoot = TRY(row.text(1));
  w.path = TRY(row.text(2));
  w.branch = TRY(row.text(3));
  w.baseCommit = TRY(row.text(4));
  w.owner = TRY(row.text(5));
  const auto session = TRY(row.optional_int64(6));
  if (session) w.sessionId = static_cast<std::uint32_t>(*session);
  w.missionId = TRY(row.text(7));
  w.state = TRY(row.text(8));
  w.snapshotCommit = TRY(row.optional_text(9));
  w.createdMs = TRY(row.int64(10));
  w.updatedMs = TRY(row.int64(11));
  return w;
}

Result<WorktreeMission> read_mission(store::Statement& row) {
  WorktreeMission m;
  m.id = TRY(row.text(0));
  m.repoRoot = TRY(row.text(1));
  m.baseCommit = TRY(row.text(2));
  m.baseBranch = TRY(row.optional_text(3));
  m.objective = TRY(row.optional_text(4));
  m.reviewBranch = TRY(row.text(5));
  m.reviewPath = TRY(row.optional_text(6));
  m.reviewCommit = TRY(row.optional_text(7));
  m.createdMs = TRY(row.int64(8));
  m.updatedMs = TRY(row.int64(9));
  return m;
}

// Binds the values in the order given, the first to ?1, and answers the connection's change count.
// The caller can use that count to see whether a row was touched, as an id that matches nothing is
// not turned into an error here.
Result<std::int64_t> run_update(store::Connection& conn, const std::string& sql, const auto&... values) {
  store::Statement statement = TRY(conn.cached(sql));
  TRY(statement.bind_all(values...));
  TRY(statement.run());
  return conn.changes();
}

std::int64_t now() {
  return base::now_ms_clamped();
}

}  // namespace

Json worktree_json(const Worktree& w) {
  Json out = Json::object();
  out["id"] = w.id;
  out["repoRoot"] = w.repoRoot;
  out["path"] = w.path;
  out["branch"] = w.branch;
  out["baseCommit"] = w.baseCommit;
  out["owner"] = w.owner;
  // The key is written as null when no session is set, so readers find the same keys in each
  // object.
  out["sessionId"] = w.sessionId ? Json(*w.sessionId) : Json();
  out["missionId"] = w.missionId;
  out["state"] = w.state;
  out["snapshotCommit"] = optional_json(w.snapshotCommit);
  out["createdMs"] = w.createdMs;
  out["updatedMs"] = w.updatedMs;
  return out;
}

Json mission_json(const WorktreeMission& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["repoRoot"] = m.repoRoot;
  out["baseCommit"] = m.baseCommit;
  out["baseBranch"] = optional_json(m.baseBranch);
  out["objective"] = optional_json(m.objective);
  out["reviewBranch"] = m.reviewBranch;
  out["reviewPath"] = optional_json(m.reviewPath);
  out["reviewCommit"] = optional_json(m.reviewCommit);
  out["createdMs"] = m.createdMs;
  out["updatedMs"] = m.updatedMs;
  return out;
}

Result<std::int64_t> worktree_insert(store::Connection& conn, const Worktree& w) {
  const std::string sql = fmt::format(
      "INSERT INTO worktrees ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)", kWorktreeColumns);
  // The session id is widened to the 64-bit type the database call takes, while an absent one
  // stays absent and is stored as NULL.
  const std::optional<std::int64_t> session = w.sessionId ? std::optional<std::int64_t>(*w.sessionId) : std::nullopt;
  return run_update(conn, sql, w.id, w.repoRoot, w.path, w.branch, w.baseCommit, w.owner, session, w.missionId, w.state,
                    w.snapshotCommit, w.createdMs, w.updatedMs);
}

Result<std::int64_t> worktree_mission_insert(store::Connection& conn, const WorktreeMission& m) {
  const std::string sql = fmt::format(
      "INSERT INTO worktree_missions ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", kMissionColumns);
  return run_update(conn, sql, m.id, m.repoRoot, m.baseCommit, m.baseBranch, m.objective, m.reviewBranch, m.reviewPath,
                    m.reviewCommit, m.createdMs, m.updatedMs);
}

// Steps once and answers an empty optional when there is no row, which leaves it to the caller to
// decide whether that is an error.
Result<std::optional<Worktree>> worktree_query_one(store::Statement& statement) {
  if (!TRY(statement.step())) return std::optional<Worktree>();
  return std::optional<Worktree>(TRY(read_worktree(statement)));
}

Result<std::vector<Worktree>> worktree_rows_collect(store::Statement& statement) {
  std::vector<Worktree> rows;
  while (TRY(statement.step())) rows.push_back(TRY(read_worktree(statement)));
  return rows;
}

// Finds rows in any state, removed ones included, so callers that act on the folder must test the
// state as worktree_require_owned does. No row becomes a not-found error.
Result<Worktree> worktree_get(store::Connection& conn, const std::string& id) {
  store::Statement statement = TRY(conn.cached(select_worktrees("WHERE id = ?1")));
  TRY(statement.bind(1, id));
  auto row = TRY(worktree_query_one(statement));
  if (!row) return std::unexpected(AppError::not_found(fmt::format("worktree {} is not one ZOLTMIRVA created", id)));
  return std::move(*row);
}

// Removed rows are left out. Sorting by id after the creation time keeps the order stable when two
// rows share a millisecond.
Result<std::vector<Worktree>> worktrees_of_repo(store::Connection& conn, const std::string& repo_root) {
  store::Statement statement =
      TRY(conn.cached(select_worktrees("WHERE repo_root = ?1 AND state <> 'removed' ORDER BY created_ms, id")));
  TRY(statement.bind(1, repo_root));
  return worktree_rows_collect(statement);
}

Result<std::vector<Worktree>> worktrees_of_mission(store::Connection& conn, const std::string& mission_id) {
  store::Statement statement =
      TRY(conn.cached(select_worktrees("WHERE mission_id = ?1 AND state <> 'removed' ORDER BY created_ms, id")));
  TRY(statement.bind(1, mission_id));
  return worktree_rows_collect(statement);
}

// Advances by one row per call, so it serves both a single lookup and a loop that runs until the
// optional is empty.
Result<std::optional<WorktreeMission>> worktree_mission_next(store::Statement& statement) {
  if (!TRY(statement.step())) return std::optional<WorktreeMission>();
  return std::optional<WorktreeMission>(TRY(read_mission(statement)));
}

Result<WorktreeMission> worktree_mission_get(store::Connection& conn, const std::string& id) {
  store::Statement statement =
      TRY(conn.cached(fmt::format("SELECT {} FROM worktree_missions WHERE id = ?1", kMissionColumns)));
  TRY(statement.bind(1, id));
  auto row = TRY(worktree_mission_next(statement));
  if (!row) return std::unexpected(AppError::not_found("mission " + id));
  return std::move(*row);
}

// Keeps the row and marks it, so its id stays taken and a later request can be told that the
// worktree was removed.
Result<std::int64_t> worktree_set_removed(store::Connection& conn, const std::string& id) {
  return run_update(conn, "UPDATE worktrees SET state = ?2, updated_ms = ?3 WHERE id = ?1", id, "removed", now());
}

// Takes no session: it binds NULL and so clears the one that was stored.
Result<std::int64_t> worktree_set_session(store::Connection& conn, const std::string& id) {
  return run_update(conn, "UPDATE worktrees SET session_id = ?2, updated_ms = ?3 WHERE id = ?1", id, std::nullopt,
                    now());
}

Result<std::int64_t> worktree_set_snapshot(store::Connection& conn, const std::string& id, const std::string& commit) {
  return run_update(conn, "UPDATE worktrees SET snapshot_commit = ?2, updated_ms = ?3 WHERE id = ?1", id, commit,
                    now());
}

// Writes both review fields at once, so passing an empty optional clears that field; a caller that
// wants to change one must pass the present value of the other.
Result<std::int64_t> worktree_mission_set_review(store::Connection& conn, const std::string& id,
                                                 const std::optional<std::string>& review_path,
                                                 const std::optional<std::string>& review_commit) {
  return run_update(conn,
                    "UPDATE worktree_missions SET review_path = ?2, review_commit = ?3, updated_ms = ?4 WHERE id = ?1",
                    id, review_path, review_commit, now());
}

// Ids become parts of branch names, refs and folder paths, so only ASCII letters, digits and "-"
// pass, which keeps "/", "." and spaces out. The length must be 4 to 40: a short id has 8
// characters and a mission id 9.
Result<void> check_worktree_id(std::string_view id) {
  bool ok = id.size() >= 4 && id.size() <= 40;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) ok = false;
  }
  if (ok) return {};
  return std::unexpected(AppError::invalid_input("not a worktree or mission id: " + std::string(id)));
}

// Takes the first 8 hex digits of a random UUID. They come before the fixed version digit, so all
// 32 bits are random; uniqueness is left to the caller.
std::string short_id() {
  std::string hex;
  for (const char c : base::uuid_v4()) {
    if (c != '-') hex.push_back(c);
  }
  return hex.substr(0, 8);
}

// Turns the owner's name into a branch name part: lowercase ASCII letters and digits, with each
// run of other characters as one "-". "Front End: #2" becomes "front-end-2". A name with no ASCII
// letter or digit gives "agent".
std::string owner_slug(std::string_view owner) {
  const std::string trimmed(base::trim_unicode_white_space(owner));
  // GLib allocates the lowered text, so it is copied into a string before g_free releases it.
  gchar* lowered = g_utf8_strdown(trimmed.data(), static_cast<gssize>(trimmed.size()));
  const std::string lower = lowered ? lowered : trimmed;
  g_free(lowered);
  constexpr std::size_t kMaxSlug = 24;
  std::string slug;
  bool after_alnum = false;
  for (const auto& point : base::code_points(lower)) {
    const char32_t c = point.value;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      slug.push_back(static_cast<char>(c));
    } else if (after_alnum) {
      slug.push_back('-');
    }
    after_alnum = alnum;
    // The cut at 24 can fall right after a dash, which is why trailing dashes are removed after
    // the loop.
    if (slug.size() >= kMaxSlug) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "agent" : slug;
}

// Names the folder that holds a repository's worktrees: a readable part from the last path
// component, then 8 hex digits from the SHA-256 of the path key, so equally named repositories in
// different places stay apart. "/src/My App!" gives "my-app-" and the digits. Changing this
// mapping would make new worktrees of a known repository land in another folder.
std::string repo_id(const std::string& repo_root) {
  const std::filesystem::path root(repo_root);
  std::string name;
  const std::filesystem::path last = root.filename();
  if (!last.empty() && last != "." && last != "..") name = base::lossy_utf8(last.string());
  std::string mapped;
  std::size_t count = 0;
  for (const auto& point : base::code_points(name)) {
    if (count++ == 32) break;
    const char32_t c = point.value;
    if (c >= 'A' && c <= 'Z') {
      mapped.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped.push_back(static_cast<char>(c));
    } else {
      mapped.push_back('-');
    }
  }
  const std::size_t first = mapped.find_first_not_of('-');
  // Strips dashes at both ends: in "--app-" the first kept index is 2 and the last 4, so 3
  // characters remain. A name of nothing but dashes becomes empty.
  mapped = first == std::string::npos ? std::string() : mapped.substr(first, mapped.find_last_not_of('-') - first + 1);
  const std::string key = path_key(repo_root);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  return fmt::format("{}-{:02x}{:02x}{:02x}{:02x}", mapped, digest[0], digest[1], digest[2], digest[3]);
}

// On Linux a "\" is an ordinary byte of a file name, so it is kept: two folders that differ only in
// "\" against "/" are different folders.
std::string path_key(std::string_view path) {
  // Drops trailing slashes only, so "/a/b//" and "/a/b" share a key and "/" becomes empty. Links
  // are not resolved here; same_folder does that first.
  std::string key(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

// Compares the resolved paths, so a folder reached through a symbolic link matches. A path that
// cannot be resolved, such as a deleted folder, is compared as written.
bool same_folder(const std::string& a, const std::string& b) {
  auto canonical = [](const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
  };
  return path_key(canonical(a)) == path_key(canonical(b));
}

// The id at the end keeps two agents with the same owner name apart:
// "zolt/m12ab34cd/front-end-2-9f8e7d6c".
std::string agent_branch(std::string_view mission_id, std::string_view owner, std::string_view id) {
  return fmt::format("zolt/{}/{}-{}", mission_id, owner_slug(owner), id);
}

// Cannot clash with an agent branch of the same mission, because those have a "-" before the id
// and "review" has none.
std::string review_branch_name(std::string_view mission_id) {
  return fmt::format("zolt/{}/review", mission_id);
}

std::string snapshot_ref(std::string_view id) {
  return std::string(kSnapshotRefPrefix) + std::string(id);
}

}  // namespace zolt::git
