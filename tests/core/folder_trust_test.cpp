/*
 * Checks how the trust level of a folder is found from rows in a database. A lookup climbs from
 * the folder towards the root and takes the nearest decision; a worktree recorded by the program
 * takes the decision of its repository instead. Folders without any decision are undecided. The
 * last test combines the levels of all roots of the open workspace into one.
 */
#include "core/folder_trust.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "store/database.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

// Fixture with a new database for each test. The connection is declared after the folder, so it is
// closed before the folder is removed.
class FolderTrust : public ::testing::Test {
 protected:
  void SetUp() override { connection = std::move(store::db_open(dir / "zolt.db").value()); }

  void row(const std::string& path, const std::string& trusted_sql) {
    // The value goes into the SQL text as a literal, so a test can store something like 1.5. The
    // path is bound as its trust key, the same form that the lookup uses.
    auto insert = connection.prepare("INSERT INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, " +
                                     trusted_sql + ", 1)").value();
    ASSERT_TRUE(insert.bind(1, trust_key(path)));
    ASSERT_TRUE(insert.run());
  }
  TrustLevel trust(const std::string& path) { return folder_trust(connection, path).value(); }

  test::TempDir dir;
  store::Connection connection;
};

// A folder's own row beats the one above it: /work is trusted, but /work/other stays restricted.
// The value 2 also counts as trusted.
TEST_F(FolderTrust, OwnRowDecides) {
  row("/work/proj", "1");
  row("/work/other", "0");
  row("/work", "1");
  EXPECT_EQ(trust("/work/proj"), TrustLevel::Trusted);
  EXPECT_EQ(trust("/work/other"), TrustLevel::Restricted);
  row("/work/two", "2");
  EXPECT_EQ(trust("/work/two"), TrustLevel::Trusted);
}

TEST_F(FolderTrust, NearestAncestorWithARowDecides) {
  row("/home/u", "1");
  EXPECT_EQ(trust("/home/u/p"), TrustLevel::Trusted);
  // None of /home/u/a/b/c, /home/u/a/b and /home/u/a has a row, so the climb ends at /home/u.
  EXPECT_EQ(trust("/home/u/a/b/c"), TrustLevel::Trusted);
  // A restriction below a trusted folder holds for everything under it.
  row("/home/u/p", "0");
  EXPECT_EQ(trust("/home/u/p"), TrustLevel::Restricted);
  EXPECT_EQ(trust("/home/u/p/child"), TrustLevel::Restricted);
  EXPECT_EQ(trust("/elsewhere"), TrustLevel::Undecided);
  // The root is its own last stop: with no row anywhere on the way the answer is undecided, and a
  // row for "/" then covers whatever has no nearer one.
  EXPECT_EQ(trust("/"), TrustLevel::Undecided);
  row("/", "1");
  EXPECT_EQ(trust("/elsewhere"), TrustLevel::Trusted);
}

// Keys are compared exactly, so a trailing slash or another case is a different folder. A value
// that is no whole number gives a Db error instead of a level.
TEST_F(FolderTrust, ExactKeysAndBadValues) {
  row("/work/proj/", "1");
  row("/Work/proj", "1");
  EXPECT_EQ(trust("/work/proj"), TrustLevel::Undecided);
  row("/work/real", "1.5");
  auto failed = folder_trust(connection, "/work/real");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Db);
}

TEST_F(FolderTrust, DifferentNonUtf8FoldersNeverShareARow) {
  const std::string a = "/work/caf\xE9";
  const std::string b = "/work/caf\xE8";
  // Neither name is valid UTF-8. If the odd byte were swapped for one common replacement
  // character, both would get the same key and trust in one would cover the other.
  EXPECT_NE(trust_key(a), trust_key(b));
  // The key of the odd name must also differ from that of a folder really named with a percent
  // sign and E9.
  EXPECT_NE(trust_key("/work/caf%E9"), trust_key(a));
  EXPECT_EQ(trust_key("/work/plain"), "/work/plain");
  row(a, "1");
  EXPECT_EQ(trust(a), TrustLevel::Trusted);
  EXPECT_EQ(trust(b), TrustLevel::Undecided);
}

// The program's worktree rows: an agent worktree, a review worktree, and a worktree that was removed.
TEST_F(FolderTrust, WorktreesTheProgramMadeShareTheirRepositorysTrust) {
  ASSERT_TRUE(connection.exec_script(
      "INSERT INTO worktrees (id, repo_root, path, branch, base_commit, owner, mission_id, state, created_ms, "
      "updated_ms) VALUES "
      "('w1', '/home/u/good', '/data/worktrees/r1/w1', 'zolt/a', 'c', 'claude', 'm1', 'active', 1, 1), "
      "('w2', '/home/u/bad', '/data/worktrees/r2/w2', 'zolt/b', 'c', 'claude', 'm2', 'active', 1, 1), "
      "('w3', '/home/u/good', '/data/worktrees/r1/w3', 'zolt/c', 'c', 'claude', 'm1', 'removed', 1, 1), "
      "('w4', '/home/u/unknown', '/data/worktrees/r3/w4', 'zolt/d', 'c', 'claude', 'm3', 'active', 1, 1);"
      "INSERT INTO worktree_missions (id, repo_root, base_commit, review_branch, review_path, created_ms, "
      "updated_ms) VALUES ('m1', '/home/u/good', 'c', 'zolt/review', '/data/worktrees/r1/review-m1', 1, 1);"));
  row("/home/u/good", "1");
  row("/home/u/bad", "0");
  // For example, /data/worktrees/r1/w1/src/deep climbs to the active worktree w1, whose repository
  // /home/u/good has the row 1, so it is trusted. The repository of w4 has no row yet, which
  // leaves it undecided.
  const std::vector<std::pair<std::string, TrustLevel>> cases = {
      {"/data/worktrees/r1/w1", TrustLevel::Trusted},
      {"/data/worktrees/r1/w1/src/deep", TrustLevel::Trusted},
      {"/data/worktrees/r1/review-m1", TrustLevel::Trusted},
      {"/data/worktrees/r2/w2", TrustLevel::Restricted},
      {"/data/worktrees/r2/w2/src", TrustLevel::Restricted},
      {"/data/worktrees/r3/w4", TrustLevel::Undecided},
      // A removed worktree's folder, a sibling whose name only starts alike, and the folder above.
      {"/data/worktrees/r1/w3", TrustLevel::Undecided},
      {"/data/worktrees/r1/w1x", TrustLevel::Undecided},
      {"/data/worktrees/r1", TrustLevel::Undecided},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(trust(path), expected) << path;
  // A decision inside the worktree holds first; a trusted data folder does not open a bad repository's.
  row("/data/worktrees/r1/w1/vendor", "0");
  row("/data", "1");
  // The climb from vendor/x meets the row of vendor before it reaches the worktree, so the
  // repository's trust is not asked.
  EXPECT_EQ(trust("/data/worktrees/r1/w1/vendor/x"), TrustLevel::Restricted);
  EXPECT_EQ(trust("/data/worktrees/r2/w2"), TrustLevel::Restricted);
  // Trust follows the repository's decision as it changes.
  row("/home/u/unknown", "1");
  EXPECT_EQ(trust("/data/worktrees/r3/w4"), TrustLevel::Trusted);
}

// One restricted root makes the whole workspace restricted, and otherwise one undecided root makes
// it undecided. /a with /a/x is trusted because /a/x inherits from /a. With no workspace open the
// result is undecided.
TEST(OpenWorkspaceTrust, CombinesRoots) {
  test::TempDir dir;
  AppState state;
  state.db = std::make_shared<store::Database>(std::move(store::db_open(dir / "zolt.db").value()));
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Undecided);
  state.workspace = std::vector<std::string>{"/a", "/b"};
  {
    // The inner block gives the connection back before open_workspace_trust reads the same
    // database.
    auto connection = state.db->lock();
    ASSERT_TRUE(connection->exec_script(
        "INSERT INTO workspace_trust VALUES ('/a', 1, 1); INSERT INTO workspace_trust VALUES ('/b', 0, 1);"));
  }
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Restricted);
  state.workspace = std::vector<std::string>{"/a", "/c"};
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Undecided);
  state.workspace = std::vector<std::string>{"/a", "/a/x"};
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Trusted);
}

}  // namespace
}  // namespace zolt
