/*
 * Checks the naming rules for agent worktrees, the database rows for worktrees and missions, and
 * two git operations that work on trees and commits without a checkout. WorktreeStoreTest opens a
 * new database for each test, writes rows and reads them back, also as JSON. The plumbing tests
 * build small repositories, then confirm both the result and that HEAD stayed where it was, since
 * these calls may add objects but must move no ref.
 */
#include "git/worktree_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/worktree_plumbing.h"
#include "store/db_open.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace zolt::git {
namespace {

// Four to 40 ASCII letters, digits or dashes pass: lengths 3 and 41 fail, as do "_", a blank, "/"
// and bytes outside ASCII.
TEST(WorktreeNames, IdCheck) {
  for (const std::string& id :
       std::vector<std::string>{"abcd", "m1a2b3c4d", "0f3c9a7e", std::string(40, 'a'), "a-B-9"}) {
    EXPECT_TRUE(check_worktree_id(id)) << id;
  }
  for (const std::string& id :
       std::vector<std::string>{"abc", std::string(41, 'a'), "ab_cd", "ab cd", "ab/cd", "", "abcd\xc3\xa9"}) {
    const auto checked = check_worktree_id(id);
    ASSERT_FALSE(checked) << id;
    EXPECT_EQ(app_error_message(checked.error()), "invalid input: not a worktree or mission id: " + id);
  }
}

TEST(WorktreeNames, ShortIdIsEightLowerHexDigits) {
  const std::string id = short_id();
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(short_id(), short_id());
}

// Letters are lowered, and each run of other bytes becomes one dash, dropped at the ends. The
// result is cut at 24 characters ("refactor-the-payment-ser"), and an owner with nothing usable
// left becomes "agent".
TEST(WorktreeNames, OwnerSlug) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Fix: the login page!!", "fix-the-login-page"},
      {"Refactor the payment service module", "refactor-the-payment-ser"},
      {"***", "agent"},
      {"  \xc3\x9c"
       "n\xc3\xaf"
       "code  ",
       "n-code"},
      {"A-B  C", "a-b-c"},
      {"", "agent"},
  };
  for (const auto& [owner, slug] : cases) EXPECT_EQ(owner_slug(owner), slug) << owner;
}

TEST(WorktreeNames, RepoIdAndPathKey) {
  EXPECT_EQ(repo_id("/home/ana/src/My Project"), "my-project-f785cf8d");
  // Unlike in owner_slug, two blanks give two dashes here.
  EXPECT_TRUE(repo_id("/x/My  Project").starts_with("my--project-"));
  // A 40-letter name is cut to 32, so position 33 is the dash before the suffix.
  EXPECT_EQ(repo_id("/x/" + std::string(40, 'a')).substr(0, 33), std::string(32, 'a') + "-");
  const std::string underscores = repo_id("/x/___");
  // Nothing of the name is left, so nine characters remain: the dash and the eight-digit suffix.
  EXPECT_EQ(underscores.size(), 9u);
  EXPECT_EQ(underscores.front(), '-');
  EXPECT_EQ(repo_id("/"), "-e3b0c442");
  EXPECT_EQ(path_key("/a/b//"), "/a/b");
  EXPECT_EQ(path_key("/"), "");
  // A "\" is part of a Linux file name and is kept.
  EXPECT_EQ(path_key("/x/a\\b/"), "/x/a\\b");
  EXPECT_NE(path_key("/x/a\\b"), path_key("/x/a/b"));
}

TEST(WorktreeNames, SameFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_TRUE(same_folder(dir / "real", dir / "link"));
  EXPECT_TRUE(same_folder(dir / "real", dir / "real/"));
  // Folders that do not exist can still match, by their paths.
  EXPECT_TRUE(same_folder(dir / "gone/x", dir / "gone/x"));
  EXPECT_FALSE(same_folder(dir / "gone/x", dir / "gone/y"));
  EXPECT_EQ(agent_branch("m1a2b3c4d", "Fix login", "0f3c9a7e"), "zolt/m1a2b3c4d/fix-login-0f3c9a7e");
}

// Members are destroyed in reverse order, so conn goes before the folder that holds its file.
class WorktreeStoreTest : public ::testing::Test {
 protected:
  WorktreeStoreTest() {
    auto opened = store::db_open(dir / "zolt.db");
    EXPECT_TRUE(opened.has_value());
    if (opened) conn = std::move(*opened);
  }
  test::TempDir dir;
  store::Connection conn;
};

Worktree sample(const std::string& id, std::int64_t created) {
  return Worktree{id,       "/r",         "/d/" + id,   "zolt/m12345678/a-" + id,
                  "c0ffee", "Ann",        std::nullopt, "m12345678",
                  "active", std::nullopt, created,      created};
}

TEST_F(WorktreeStoreTest, RowsRoundTripAndOrder) {
  ASSERT_TRUE(worktree_insert(conn, sample("bbbb0002", 5)));
  ASSERT_TRUE(worktree_insert(conn, sample("aaaa0001", 5)));
  // The id sorts first but the time is latest, so the list below shows that createdMs decides the
  // order and not the id.
  Worktree later = sample("0000cccc", 9);
  later.sessionId = 7;
  later.snapshotCommit = "beef";
  ASSERT_TRUE(worktree_insert(conn, later));
  const auto got = worktree_get(conn, "0000cccc");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, later);
  const Json json = worktree_json(sample("aaaa0001", 5));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "repoRoot", "path", "branch", "baseCommit", "owner", "sessionId",
                                            "missionId", "state", "snapshotCommit", "createdMs", "updatedMs"}));
  EXPECT_TRUE(json["sessionId"].is_null());

  // Removal marks the row instead of deleting it: the list drops it, while worktree_get still
  // finds it by id.
  ASSERT_TRUE(worktree_set_removed(conn, "bbbb0002"));
  const auto rows = worktrees_of_repo(conn, "/r");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "aaaa0001");
  EXPECT_EQ((*rows)[1].id, "0000cccc");
  EXPECT_EQ(worktree_get(conn, "bbbb0002")->state, "removed");
  // An unknown id is no error here but a count of 0 changed rows; -1 would mean that the call
  // failed.
  EXPECT_EQ(worktree_set_snapshot(conn, "nope0000", "x").value_or(-1), 0);

  const auto missing = worktree_get(conn, "zzzz9999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(app_error_message(missing.error()), "not found: worktree zzzz9999 is not one ZOLTMIRVA created");
  const auto no_mission = worktree_mission_get(conn, "m00000000");
  ASSERT_FALSE(no_mission);
  EXPECT_EQ(app_error_message(no_mission.error()), "not found: mission m00000000");
}

TEST_F(WorktreeStoreTest, MissionRoundTrip) {
  WorktreeMission mission{"m12345678",  "/r", "c0ffee", std::nullopt, "obj", "zolt/m12345678/review", std::nullopt,
                          std::nullopt, 1,    1};
  ASSERT_TRUE(worktree_mission_insert(conn, mission));
  ASSERT_TRUE(worktree_mission_set_review(conn, mission.id, std::string("/p"), std::string("abc")));
  const auto got = worktree_mission_get(conn, mission.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->reviewPath, "/p");
  EXPECT_EQ(got->reviewCommit, "abc");
  EXPECT_TRUE(mission_json(*got)["baseBranch"].is_null());
}

// --- plumbing ---

std::string records_trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(TreePlumbing, MergesInTheObjectStore) {
  test::GitRepo repo;
  repo.write("f.txt", "one\ntwo\nthree\n");
  const std::string base = repo.commit_all("base");
  repo.write("f.txt", "ONE\ntwo\nthree\n");
  const std::string ours = repo.commit_all("ours");
  repo.git({"checkout", "--quiet", "-b", "other", base});
  repo.write("f.txt", "uno\ntwo\nthree\n");
  const std::string theirs = repo.commit_all("theirs");

  // Since base is an ancestor of ours, the merge result is exactly the tree of ours.
  const auto ancestor = git_merge_tree(repo.path(), ours, base);
  ASSERT_TRUE(ancestor) << app_error_message(ancestor.error());
  EXPECT_TRUE(ancestor->clean());
  EXPECT_EQ(ancestor->tree, records_trimmed(repo.git({"rev-parse", ours + "^{tree}"})));

  // A conflict is a successful result that carries a tree and the clashing paths; a revision that
  // does not exist is an error of kind Git.
  const auto conflicted = git_merge_tree(repo.path(), ours, theirs);
  ASSERT_TRUE(conflicted);
  EXPECT_FALSE(conflicted->tree.empty());
  EXPECT_EQ(conflicted->conflicts, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(records_trimmed(repo.git({"rev-parse", "HEAD"})), theirs) << "nothing moved";

  const auto bad = git_merge_tree(repo.path(), ours, "no-such-revision");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Git);
}

TEST(TreePlumbing, CommitsUnderTheProgramsIdentity) {
  test::GitRepo repo;
  repo.write("f.txt", "x\n");
  const std::string first = repo.commit_all("first");
  const std::string second = repo.commit_all("second");
  const std::string tree = records_trimmed(repo.git({"rev-parse", first + "^{tree}"}));
  // The leading dash must not be read as an option, and the parents must keep their given order,
  // because ^1 and ^2 tell the two sides apart.
  const auto merge = git_commit_tree(repo.path(), tree, {second, first}, "-starts with a dash\nand two lines");
  ASSERT_TRUE(merge) << app_error_message(merge.error());
  EXPECT_EQ(records_trimmed(repo.git({"rev-parse", *merge + "^1"})), second);
  EXPECT_EQ(records_trimmed(repo.git({"rev-parse", *merge + "^2"})), first);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>|%B", *merge}),
            "ZOLTMIRVA <zoltmirva@localhost>|ZOLTMIRVA <zoltmirva@localhost>|-starts with a dash\nand two lines\n\n");
  // With no parents the commit starts a history of its own, hence the count of 1.
  const auto root = git_commit_tree(repo.path(), tree, {}, "root");
  ASSERT_TRUE(root);
  EXPECT_EQ(repo.git({"rev-list", "--count", *root}), "1\n");
  EXPECT_EQ(records_trimmed(repo.git({"rev-parse", "HEAD"})), second) << "no ref moved";
}

}  // namespace
}  // namespace zolt::git
