/*
 * Takes agent worktrees through their whole life on real git repositories and a SQLite database:
 * creation, snapshot, conflict check, merge into a review branch, listing, diff, removal and
 * pruning. WorktreeTest commits a small base, and add then makes a worktree with its branch and
 * row. The tests play the agent with write and commit, and collect stores the snapshot that
 * conflict checks and integration read and that unforced removal looks for. Worktrees of one
 * mission share a base commit and one review branch. Several refusals are checked both for their
 * exact text and for what they must leave untouched.
 */
#include "git/worktree.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "git/runner.h"
#include "store/db_open.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace zolt::git {
namespace {

// Cuts blanks and line feeds at the end only. Leading ones stay, and the prune test needs that for
// the two blanks in git's branch list.
std::string worktree_trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care about absence ask exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A repository with a committed base, a database and a data folder for the agent worktrees.
class WorktreeTest : public ::testing::Test {
 protected:
  // The folders and the repository are members and exist before this body runs, so TMPDIR steers
  // just the temporary files made later. leftover_indexes looks in that folder.
  WorktreeTest() {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    auto opened = store::db_open(data / "zolt.db");
    EXPECT_TRUE(opened.has_value());
    if (opened) db = std::make_unique<store::Database>(std::move(*opened));
    // Two worktrees that rewrite the first line of a.txt clash, while *.log files must stay out of
    // snapshots and diffs.
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("b.txt", "bee\n");
    repo.write(".gitignore", "*.log\n");
    base = repo.commit_all("base");
  }
  ~WorktreeTest() override { ::unsetenv("TMPDIR"); }

  // Without a mission id the call starts a new mission; with one the worktree joins it. A failure
  // is recorded and an empty Worktree returned, so the test goes on with blank fields.
  Worktree add(const std::string& owner, std::optional<std::string> mission = std::nullopt) {
    WorktreeRequest request{repo.path(), data.path(), owner, std::move(mission)};
    auto made = worktree_add(*db, request);
    EXPECT_TRUE(made) << app_error_message(made.error());
    return made.value_or(Worktree{});
  }
  // Runs git in a worktree's folder.
  std::string in(const Worktree& w, const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-C", w.path};
    full.insert(full.end(), args.begin(), args.end());
    return repo.git(full);
  }
  void write(const Worktree& w, const std::string& relative, const std::string& content) {
    const auto full = std::filesystem::path(w.path) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }
  void commit(const Worktree& w, const std::string& message) {
    in(w, {"add", "-A"});
    in(w, {"commit", "--quiet", "-m", message});
  }
  WorktreeSnapshot collect(const Worktree& w) {
    auto snapshot = worktree_snapshot(*db, w.id);
    EXPECT_TRUE(snapshot) << app_error_message(snapshot.error());
    return snapshot.value_or(WorktreeSnapshot{});
  }
  Worktree row(const std::string& id) {
    auto conn = db->lock();
    return worktree_get(*conn, id).value_or(Worktree{});
  }
  // Success comes back as a text of its own, so a comparison with an expected message fails
  // readably instead of reading an error that is not there.
  std::string error_of(const auto& result) {
    return result ? std::string("(succeeded)") : app_error_message(result.error());
  }
  std::vector<std::string> leftover_indexes() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
    return names;
  }

  test::TempDir tmp;
  test::TempDir data;
  test::GitRepo repo;
  std::unique_ptr<store::Database> db;
  std::string base;
};

// --- check and creation ---

TEST_F(WorktreeTest, CheckOutsideARepositoryAndWithoutCommits) {
  // A plain folder is a valid answer, not an error: the reason stands in unavailable and the root
  // is null.
  test::TempDir plain;
  const auto outside = worktree_repo_check(plain.path());
  ASSERT_TRUE(outside);
  EXPECT_EQ(worktree_check_json(*outside),
            Json::parse(R"({"folder":")" + plain.path() +
                        R"(","repoRoot":null,"branch":null,"head":null,"uncommitted":[],"uncommittedCount":0,)"
                        R"("unavailable":"the folder is not a git repository"})"));
  test::GitRepo empty;
  const auto fresh = worktree_repo_check(empty.path());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->repoRoot, empty.path());
  EXPECT_EQ(fresh->unavailable, "the repository has no commits yet (worktrees start from the last commit)");
  EXPECT_FALSE(fresh->head);
}

TEST_F(WorktreeTest, CheckCountsAndCapsUncommittedPaths) {
  // Adding 100 keeps the numbers three digits wide, so the names sort as they count: f100 to f124.
  // The check reports the full count of 25 but lists 20 paths, relative to the repository's top
  // even though it is asked from new.
  for (int i = 0; i < 25; ++i) repo.write("new/f" + std::to_string(100 + i) + ".txt", "x");
  const auto check = worktree_repo_check(repo / "new");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->uncommittedCount, 25u);
  ASSERT_EQ(check->uncommitted.size(), 20u);
  EXPECT_EQ(check->uncommitted.front(), "new/f100.txt");
  EXPECT_EQ(check->branch, "main");
  EXPECT_EQ(check->head, base);
}

TEST_F(WorktreeTest, CreatesOnABranchOfItsOwnInTheDataFolder) {
  // The owner is trimmed before it is stored and before it becomes the slug fix-login in the
  // branch name.
  const Worktree w = add("  Fix login  ");
  EXPECT_EQ(w.owner, "Fix login");
  EXPECT_EQ(w.branch, "zolt/" + w.missionId + "/fix-login-" + w.id);
  EXPECT_EQ(w.path, std::filesystem::canonical(data / "worktrees/" + repo_id(repo.path()) + "/" + w.id).string());
  EXPECT_EQ(w.baseCommit, base);
  EXPECT_EQ(worktree_trimmed(in(w, {"rev-parse", "--abbrev-ref", "HEAD"})), w.branch);
  EXPECT_EQ(row(w.id), w);
  auto conn = db->lock();
  const auto mission = worktree_mission_get(*conn, w.missionId);
  ASSERT_TRUE(mission);
  EXPECT_EQ(mission->baseBranch, "main");
  EXPECT_EQ(mission->reviewBranch, "zolt/" + w.missionId + "/review");
}

TEST_F(WorktreeTest, RefusesBadOwnersAndUncommittedCheckouts) {
  for (const std::string& owner :
       std::vector<std::string>{std::string(61, 'x'), std::string("a\tb"), std::string("a\nb"), std::string("   ")}) {
    const auto made = worktree_add(*db, {repo.path(), data.path(), owner});
    EXPECT_EQ(error_of(made), "invalid input: the worktree owner must be one line of at most 60 characters") << owner;
  }
  // Sixty is the last length that passes. The checkout has to be unchanged at this point, so the
  // edits come after it.
  EXPECT_TRUE(worktree_add(*db, {repo.path(), data.path(), std::string(60, 'x')}));
  repo.write("a.txt", "changed\n");
  EXPECT_TRUE(error_of(worktree_add(*db, {repo.path(), data.path(), "x"}))
                  .starts_with("Your checkout has 1 uncommitted change. Worktrees start"));
  repo.write("c.txt", "new\n");
  EXPECT_TRUE(error_of(worktree_add(*db, {repo.path(), data.path(), "x"}))
                  .starts_with("Your checkout has 2 uncommitted changes. Worktrees start"));
  // Permission lifts the refusal but carries nothing over: the worktree still starts from the
  // commit, so c.txt is missing there.
  WorktreeRequest allowed{repo.path(), data.path(), "x"};
  allowed.allowUncommitted = true;
  const auto made = worktree_add(*db, allowed);
  ASSERT_TRUE(made);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(made->path) / "c.txt"));
  EXPECT_EQ(read_file(repo / "a.txt"), "changed\n") << "the user's changes stay";
}

TEST_F(WorktreeTest, JoiningAMissionStartsFromItsBaseAndChecksTheRepository) {
  const Worktree first = add("one");
  // Moves main past the mission's base. The second worktree must still start at the old commit, so
  // that the mission's worktrees compare against one base.
  repo.write("a.txt", "moved on\n");
  repo.commit_all("user commit");
  const Worktree second = add("two", first.missionId);
  EXPECT_EQ(second.baseCommit, base);
  EXPECT_EQ(second.missionId, first.missionId);
  test::GitRepo other;
  other.write("x", "x");
  other.commit_all("x");
  const auto refused = worktree_add(*db, {other.path(), data.path(), "three", first.missionId});
  EXPECT_EQ(error_of(refused), "invalid input: mission " + first.missionId + " belongs to another repository");
  EXPECT_EQ(error_of(worktree_add(*db, {repo.path(), data.path(), "x", std::string("m00000000")})),
            "not found: mission m00000000");
}

TEST_F(WorktreeTest, AFailedRowInsertTakesTheNewWorktreeAndBranchBackOut) {
  {
    // The inner block gives the lock back before worktree_add, which needs the same database. The
    // trigger makes just the worktree row fail, so whatever git had made by then must be undone.
    auto conn = db->lock();
    ASSERT_TRUE(conn->exec_script(
        "CREATE TRIGGER refuse BEFORE INSERT ON worktrees BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  const auto made = worktree_add(*db, {repo.path(), data.path(), "agent"});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), ErrorKind::Db);
  EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("branch refs/heads/zolt/"), std::string::npos);
  EXPECT_EQ(worktree_trimmed(repo.git({"branch", "--list", "zolt/*"})), "");
  const auto group = data / "worktrees/" + repo_id(repo.path());
  EXPECT_TRUE(std::filesystem::is_empty(group));
}

// The id alone is not proof: the folder must still be on the branch recorded for it. A different
// branch and a detached HEAD are both refused with the state found, and a malformed id fails on
// its form.
TEST_F(WorktreeTest, OwnershipIsProvenBeforeEveryUse) {
  const Worktree w = add("agent");
  in(w, {"checkout", "--quiet", "-b", "elsewhere"});
  EXPECT_EQ(error_of(worktree_require_owned(*db, w.id)),
            w.path + " is not the worktree ZOLTMIRVA created: it is on elsewhere instead of " + w.branch +
                "; it is left alone");
  in(w, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(error_of(worktree_require_owned(*db, w.id)),
            w.path + " is not the worktree ZOLTMIRVA created: it is on a detached HEAD instead of " + w.branch +
                "; it is left alone");
  EXPECT_EQ(error_of(worktree_require_owned(*db, "x")), "invalid input: not a worktree or mission id: x");
}

TEST_F(WorktreeTest, NameStatusReaderHandlesRenames) {
  // The length is given because the text holds NULs and would otherwise end after R100. The bytes
  // add up as 5 + 9 + 9 + 2 + 6 + 2 = 33.
  const std::string output = std::string("R100\0old name\0new name\0M\0b.txt\0A\0", 33);
  const auto files = parse_name_status(output);
  ASSERT_EQ(files.size(), 2u) << "a status without its path ends the list";
  EXPECT_EQ(files[0], (ChangedFile{"new name", 'R', "old name"}));
  EXPECT_EQ(files[1], (ChangedFile{"b.txt", 'M', std::nullopt}));
  EXPECT_TRUE(parse_name_status("").empty());
}

// --- snapshots ---

TEST_F(WorktreeTest, SnapshotOfCommittedWorkIsHeadItself) {
  // With nothing uncommitted there is no need for a new commit: the snapshot is HEAD, and taking
  // it again gives the same id. That id is recorded twice, in the row and as a ref in the
  // repository, which keeps the commit reachable.
  const Worktree w = add("agent");
  write(w, "a.txt", "ONE\ntwo\nthree\n");
  commit(w, "agent work");
  const std::string head = worktree_trimmed(in(w, {"rev-parse", "HEAD"}));
  const auto first = collect(w);
  EXPECT_EQ(first.commit, head);
  EXPECT_EQ(changed_files_json(first.files), Json::parse(R"([{"path":"a.txt","status":"M","origPath":null}])"));
  EXPECT_EQ(collect(w).commit, head);
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", "refs/zolt/snapshots/" + w.id})), head);
  EXPECT_EQ(row(w.id).snapshotCommit, head);
}

TEST_F(WorktreeTest, SnapshotOfUncommittedWorkLeavesTheWorktreeAsItWas) {
  const Worktree w = add("agent");
  write(w, "new.txt", "fresh\n");
  write(w, "debug.log", "ignored\n");
  write(w, "b.txt", "staged change\n");
  in(w, {"add", "b.txt"});
  std::filesystem::remove(std::filesystem::path(w.path) / "a.txt");
  const std::string status_before = in(w, {"status", "--porcelain=v2"});
  const std::string gitdir = worktree_trimmed(in(w, {"rev-parse", "--absolute-git-dir"}));
  const std::string index_before = read_file(gitdir + "/index");
  const std::string head = worktree_trimmed(in(w, {"rev-parse", "HEAD"}));

  const auto first = collect(w);
  EXPECT_NE(first.commit, head);
  // rev-list --parents prints the commit followed by its parents, so this says that HEAD is the
  // single parent.
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-list", "--parents", "-n1", first.commit})), first.commit + " " + head);
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", first.commit}), ".gitignore\nb.txt\nnew.txt\n");
  EXPECT_EQ(repo.git({"show", first.commit + ":b.txt"}), "staged change\n");
  EXPECT_EQ(changed_files_json(first.files),
            Json::parse(R"([{"path":"a.txt","status":"D","origPath":null},{"path":"b.txt","status":"M","origPath":null},
                            {"path":"new.txt","status":"A","origPath":null}])"));
  // Compared byte for byte, so even a refreshed index would fail. The snapshot has to build its
  // tree through an index of its own.
  EXPECT_EQ(read_file(gitdir + "/index"), index_before) << "the agent's own index is untouched";
  EXPECT_EQ(in(w, {"status", "--porcelain=v2"}), status_before);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%s", first.commit}),
            "ZOLTMIRVA|zolt: snapshot of agent (" + w.branch + ")\n");

  // Nothing changed in between, yet a second commit appears: same tree, with the first snapshot as
  // second parent, so the older snapshot stays reachable from the newer.
  const auto second = collect(w);
  EXPECT_NE(second.commit, first.commit);
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-list", "--parents", "-n1", second.commit})),
            second.commit + " " + head + " " + first.commit);
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", second.commit + "^{tree}"})),
            worktree_trimmed(repo.git({"rev-parse", first.commit + "^{tree}"})));
  EXPECT_TRUE(leftover_indexes().empty()) << "no temporary index is left behind";
}

TEST_F(WorktreeTest, SnapshotAfterFurtherCommitsKeepsThePreviousOneReachable) {
  const Worktree w = add("agent");
  write(w, "x.txt", "1\n");
  const auto first = collect(w);
  commit(w, "commit x");
  // By now x.txt is committed and y.txt is not, so HEAD has moved on without the first snapshot in
  // its history; the second parent is what keeps it.
  write(w, "y.txt", "2\n");
  const std::string head = worktree_trimmed(in(w, {"rev-parse", "HEAD"}));
  const auto second = collect(w);
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-list", "--parents", "-n1", second.commit})),
            second.commit + " " + head + " " + first.commit);
  // A snapshot commit that vanished, or an id that names no commit, counts as none.
  for (const std::string& gone : {std::string(40, 'f'), worktree_trimmed(repo.git({"rev-parse", base + "^{tree}"}))}) {
    {
      // Plants an id that is not a usable commit, first forty f's and then a tree's id. The next
      // snapshot must succeed with HEAD as its single parent. The block ends the lock before
      // collect needs the database.
      auto conn = db->lock();
      ASSERT_TRUE(worktree_set_snapshot(*conn, w.id, gone));
    }
    const auto third = collect(w);
    EXPECT_EQ(worktree_trimmed(repo.git({"rev-list", "--parents", "-n1", third.commit})), third.commit + " " + head) << gone;
  }
}

// A delete plus an add would be two entries; the rename must come as one, with its old path.
TEST_F(WorktreeTest, SnapshotListsARenameOnce) {
  const Worktree w = add("agent");
  in(w, {"mv", "a.txt", "renamed.txt"});
  const auto snapshot = collect(w);
  ASSERT_EQ(snapshot.files.size(), 1u);
  EXPECT_EQ(snapshot.files[0], (ChangedFile{"renamed.txt", 'R', "a.txt"}));
}

TEST_F(WorktreeTest, FailedTreeWriteLeavesNoTemporaryIndex) {
  // This folder is not a repository, so git fails; the temporary index must be gone on that path
  // too.
  const std::string plain = data / "plain";
  std::filesystem::create_directories(plain);
  const auto tree = worktree_current_tree(plain);
  EXPECT_FALSE(tree);
  EXPECT_TRUE(leftover_indexes().empty());
}

// --- conflict checks ---

TEST_F(WorktreeTest, ConflictChecksPairCollectedWorktrees) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  const Worktree w3 = add("three", w1.missionId);
  const Worktree w4 = add("four", w1.missionId);
  const Worktree gone = add("gone", w1.missionId);
  auto report = worktree_conflict_check(*db, w1.missionId);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->checked.empty());
  EXPECT_EQ(report->unchecked.size(), 5u);

  // Three collected worktrees make three pairs: w1 with w2, w1 with w3, and w2 with w3. Only the
  // last clashes, as both rewrite line one of a.txt while w1 edits b.txt. The uncollected w4 is
  // named as unchecked, and the retired one is not mentioned at all.
  write(w1, "b.txt", "one's bee\n");
  write(w2, "a.txt", "TWO\ntwo\nthree\n");
  write(w3, "a.txt", "THREE\ntwo\nthree\n");
  for (const auto* w : {&w1, &w2, &w3}) collect(*w);
  ASSERT_TRUE(worktree_retire(*db, gone.id, true));
  report = worktree_conflict_check(*db, w1.missionId);
  ASSERT_TRUE(report) << error_of(report);
  EXPECT_EQ(conflict_report_json(*report),
            (Json{{"missionId", w1.missionId},
                  {"checked", {w1.id, w2.id, w3.id}},
                  {"unchecked", {w4.id}},
                  {"pairs", Json::array({Json{{"a", w2.id}, {"b", w3.id}, {"files", {"a.txt"}}}})}}));
  EXPECT_EQ(error_of(worktree_conflict_check(*db, "m00000000")), "not found: mission m00000000");
}

// --- integration ---

TEST_F(WorktreeTest, IntegratesCleanWorkIntoTheReviewBranch) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  write(w1, "one.txt", "1\n");
  write(w2, "two.txt", "2\n");
  collect(w1);
  collect(w2);
  // The repeated w1 finds its snapshot already in the review branch and is skipped, not merged
  // twice.
  auto outcome = worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id, w2.id, w1.id});
  ASSERT_TRUE(outcome) << error_of(outcome);
  EXPECT_EQ(outcome->integrated, (std::vector<std::string>{w1.id, w2.id}));
  ASSERT_EQ(outcome->skipped.size(), 1u);
  EXPECT_EQ(outcome->skipped[0].reason, "already integrated");
  const std::string review = "zolt/" + w1.missionId + "/review";
  const std::string tip = worktree_trimmed(repo.git({"rev-parse", review}));
  EXPECT_EQ(outcome->reviewCommit, tip);
  // Each integration is a merge on top of the previous review tip. From the tip, one first parent
  // leads to the merge of w1 and another to the base.
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", tip + "^1^1"})), base);
  ASSERT_TRUE(outcome->reviewPath);
  EXPECT_EQ(*outcome->reviewPath,
            std::filesystem::canonical(review_folder(data.path(), repo.path(), w1.missionId)).string());
  EXPECT_EQ(read_file(*outcome->reviewPath + "/one.txt"), "1\n");
  EXPECT_EQ(read_file(*outcome->reviewPath + "/two.txt"), "2\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", tip}), "zolt: integrate two (" + w2.branch + ")\n");

  // Asking again changes nothing: both ids are skipped and the tip does not move.
  auto again = worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id, w2.id});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->integrated.empty());
  EXPECT_EQ(again->skipped.size(), 2u);
  EXPECT_EQ(again->reviewCommit, tip);
  EXPECT_EQ(again->reviewPath, outcome->reviewPath);
}

TEST_F(WorktreeTest, IntegrationSkipsAndReportsConflicts) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  const Worktree uncollected = add("three", w1.missionId);
  // Collected below without edits, so its snapshot is the base itself and the review branch
  // already contains it.
  const Worktree idle = add("idle", w1.missionId);
  const Worktree stranger = add("stranger");
  write(w1, "a.txt", "ONE\ntwo\nthree\n");
  write(w2, "a.txt", "TWO\ntwo\nthree\n");
  collect(w1);
  collect(w2);
  collect(idle);
  collect(stranger);
  // Ids are handled in the given order and a bad one does not stop the rest. w1 comes before w2
  // and is merged; w2 rewrote the same line and is reported as a conflict.
  const auto outcome = worktree_merge_into_review(*db, data.path(), w1.missionId,
                                                  {"x", stranger.id, uncollected.id, idle.id, w1.id, w2.id});
  ASSERT_TRUE(outcome) << error_of(outcome);
  const Json json = integration_outcome_json(*outcome);
  EXPECT_EQ(json["integrated"], Json::array({w1.id}));
  EXPECT_EQ(json["skipped"], Json::parse(R"([{"id":"x","reason":"invalid input: not a worktree or mission id: x"},)"
                                         R"({"id":")" +
                                         stranger.id +
                                         R"(","reason":"belongs to another mission"},)"
                                         R"({"id":")" +
                                         uncollected.id +
                                         R"(","reason":"not collected yet"},)"
                                         R"({"id":")" +
                                         idle.id + R"(","reason":"already integrated"}])"));
  EXPECT_EQ(json["conflicts"], Json::parse(R"([{"id":")" + w2.id + R"(","files":["a.txt"]}])"));
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", "zolt/" + w1.missionId + "/review^2"})), *row(w1.id).snapshotCommit);
}

TEST_F(WorktreeTest, ReviewBranchMovesOnlyFromTheTipItWasReadAt) {
  const std::string second = repo.commit_all("second");
  // Builds the git arguments for moving the branch. The last one is the value the branch must have
  // now; forty zeros mean that it must not exist yet.
  const auto create = review_branch_update("refs/heads/zolt/m1/review", base, std::nullopt);
  EXPECT_EQ(create.back(), std::string(40, '0'));
  // Someone made the branch meanwhile: the creation must fail instead of overwriting it.
  repo.git({"branch", "zolt/m1/review", second});
  EXPECT_FALSE(git_output(repo.path(), create));
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", "zolt/m1/review"})), second);
  // Expects base while the branch stands at second, so git refuses; with the right old value the
  // same move goes through.
  EXPECT_FALSE(git_output(repo.path(), review_branch_update("refs/heads/zolt/m1/review", base, base)));
  EXPECT_TRUE(git_output(repo.path(), review_branch_update("refs/heads/zolt/m1/review", base, second)));
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", "zolt/m1/review"})), base);
}

TEST_F(WorktreeTest, NothingIntegratedMakesNoBranch) {
  // The worktree was not collected, so there is nothing to merge, and a call that merges nothing
  // must not leave a review branch behind.
  const Worktree w = add("one");
  const auto outcome = worktree_merge_into_review(*db, data.path(), w.missionId, {w.id});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->reviewCommit);
  EXPECT_FALSE(outcome->reviewPath);
  EXPECT_EQ(worktree_trimmed(repo.git({"branch", "--list", "zolt/*/review"})), "");
}

TEST_F(WorktreeTest, ReviewBranchCheckedOutElsewhereIsRefused) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  write(w1, "one.txt", "1\n");
  write(w2, "two.txt", "2\n");
  collect(w1);
  collect(w2);
  ASSERT_TRUE(worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id}));
  const std::string review = "zolt/" + w1.missionId + "/review";
  const std::string tip = worktree_trimmed(repo.git({"rev-parse", review}));
  // Leave the review worktree's folder so the main checkout can take the branch.
  repo.git({"worktree", "remove", "--force", review_folder(data.path(), repo.path(), w1.missionId)});
  // Git lets a branch be checked out in one worktree at a time, which is why the review folder had
  // to go first. Moving the branch from outside would leave this checkout's files behind its HEAD,
  // so the merge is refused.
  repo.git({"checkout", "--quiet", review});
  EXPECT_EQ(error_of(worktree_merge_into_review(*db, data.path(), w1.missionId, {w2.id})),
            review + " is checked out in " + repo.path() +
                "; switch that checkout to another branch first (nothing was merged)");
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", review})), tip);
}

TEST_F(WorktreeTest, ADirtyReviewWorktreeIsNeverDiscarded) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  write(w1, "one.txt", "1\n");
  write(w2, "two.txt", "2\n");
  collect(w1);
  collect(w2);
  const auto first = worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id});
  ASSERT_TRUE(first);
  const std::string folder = *first->reviewPath;
  const std::string review = "zolt/" + w1.missionId + "/review";
  const std::string tip = worktree_trimmed(repo.git({"rev-parse", review}));
  // An uncommitted edit in the review folder could be lost when its files are brought to the new
  // tip, so the merge is refused before the branch moves.
  std::ofstream(folder + "/one.txt") << "user's edit\n";
  const auto second = worktree_merge_into_review(*db, data.path(), w1.missionId, {w2.id});
  EXPECT_EQ(error_of(second), "the review worktree " + folder +
                                  " has 1 uncommitted change; commit or discard them there first (nothing was merged)");
  EXPECT_EQ(read_file(folder + "/one.txt"), "user's edit\n");
  EXPECT_EQ(worktree_trimmed(repo.git({"rev-parse", review})), tip);
  // Writing back the committed content makes the folder unchanged for git, and the same request
  // now succeeds.
  std::ofstream(folder + "/one.txt") << "1\n";
  const auto third = worktree_merge_into_review(*db, data.path(), w1.missionId, {w2.id});
  ASSERT_TRUE(third) << error_of(third);
  EXPECT_EQ(read_file(folder + "/two.txt"), "2\n");
  EXPECT_EQ(read_file(folder + "/one.txt"), "1\n");
}

TEST_F(WorktreeTest, ReviewFolderDeletedByHandIsMadeAgain) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  write(w1, "one.txt", "1\n");
  write(w2, "two.txt", "2\n");
  collect(w1);
  collect(w2);
  const auto first = worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id});
  ASSERT_TRUE(first);
  // Git still has this folder on its list of worktrees, so making it again must cope with the
  // stale entry.
  std::filesystem::remove_all(*first->reviewPath);
  const auto second = worktree_merge_into_review(*db, data.path(), w1.missionId, {w2.id});
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ(read_file(*first->reviewPath + "/two.txt"), "2\n");
}

// --- lists ---

TEST_F(WorktreeTest, ListsWorktreesWithWhatGitSaysNow) {
  EXPECT_TRUE(worktree_list_rows(*db, repo.path())->empty());
  const Worktree w1 = add("one");
  const Worktree w2 = add("two", w1.missionId);
  const Worktree w3 = add("three", w1.missionId);
  write(w1, "x.txt", "x");
  commit(w1, "c1");
  write(w1, "y.txt", "y");
  commit(w1, "c2");
  write(w1, "untracked.txt", "u");
  // Deleted behind the program's back: the row is still active, so it is listed with present
  // false, no head and 0 commits ahead. The retired w3 is left out.
  std::filesystem::remove_all(w2.path);
  ASSERT_TRUE(worktree_retire(*db, w3.id, true));
  const auto rows = worktree_list_rows(*db, repo / "");
  ASSERT_TRUE(rows) << error_of(rows);
  ASSERT_EQ(rows->size(), 2u);
  const Json first = listed_worktree_json((*rows)[0]);
  EXPECT_EQ(first["present"], true);
  EXPECT_EQ(first["head"], worktree_trimmed(in(w1, {"rev-parse", "HEAD"})));
  EXPECT_EQ(first["commitsAhead"], 2);
  EXPECT_EQ(first["changes"], Json::parse(R"([{"path":")" + w1.path +
                                          R"(/untracked.txt","origPath":null,)"
                                          R"("index":".","worktree":"?","untracked":true,"conflicted":false}])"));
  const Json second = listed_worktree_json((*rows)[1]);
  EXPECT_EQ(second["present"], false);
  EXPECT_TRUE(second["head"].is_null());
  EXPECT_EQ(second["commitsAhead"], 0);
  test::TempDir plain;
  EXPECT_TRUE(worktree_list_rows(*db, plain.path())->empty());
}

TEST_F(WorktreeTest, ListsMissionsNewestFirst) {
  const Worktree w1 = add("one");
  const Worktree w2 = add("two");
  write(w1, "one.txt", "1\n");
  collect(w1);
  ASSERT_TRUE(worktree_merge_into_review(*db, data.path(), w1.missionId, {w1.id}));
  const auto missions = worktree_missions_of_repo(*db, repo.path());
  ASSERT_TRUE(missions);
  ASSERT_EQ(missions->size(), 2u);
  std::vector<std::string> order;
  for (const auto& m : *missions) order.push_back(m.mission.id);
  auto conn = db->lock();
  const auto m1 = worktree_mission_get(*conn, w1.missionId);
  const auto m2 = worktree_mission_get(*conn, w2.missionId);
  // Two missions can be made in the same millisecond; then the smaller id comes first, so the
  // expected order is worked out from the rows.
  const bool second_newer = m2->createdMs > m1->createdMs || (m2->createdMs == m1->createdMs && m2->id < m1->id);
  EXPECT_EQ(order.front(), second_newer ? m2->id : m1->id);
  for (const auto& m : *missions) EXPECT_EQ(m.reviewPresent, m.mission.id == w1.missionId);
  EXPECT_EQ(listed_mission_json(missions->front()).back(), missions->front().reviewPresent);
}

// --- diff and file views ---

TEST_F(WorktreeTest, DiffShowsCommitsEditsAndNewFilesWithoutTouchingTheWorktree) {
  const Worktree w = add("agent");
  write(w, "committed.txt", "c\n");
  commit(w, "agent commit");
  write(w, "b.txt", "edited bee\n");
  write(w, "new.txt", "n\n");
  write(w, "skip.log", "ignored\n");
  in(w, {"mv", "a.txt", "moved.txt"});
  const std::string status_before = in(w, {"status", "--porcelain=v2"});
  const auto diff = worktree_diff_text(*db, w.id);
  ASSERT_TRUE(diff) << error_of(diff);
  // Commits and uncommitted work count together: committed.txt, b.txt, new.txt and the rename of
  // a.txt, which is one file and not two.
  EXPECT_EQ(diff->files, 4u);
  EXPECT_FALSE(diff->truncated);
  for (const std::string& part :
       std::vector<std::string>{"b/committed.txt", "+edited bee", "b/new.txt", "rename from a.txt"}) {
    EXPECT_NE(diff->text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(diff->text.find("skip.log"), std::string::npos);
  EXPECT_EQ(in(w, {"status", "--porcelain=v2"}), status_before);
  EXPECT_TRUE(leftover_indexes().empty());

  // Pushes the diff past its size limit. The text is cut, but the file count still covers the
  // fifth file.
  write(w, "big.txt", std::string(300'000, 'x') + "\n");
  const auto big = worktree_diff_text(*db, w.id);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->truncated);
  EXPECT_LE(big->text.size(), kWorktreeDiffLimit);
  EXPECT_EQ(big->files, 5u);
}

TEST_F(WorktreeTest, FileVersionsAtTheBaseAndNow) {
  const Worktree w = add("agent");
  write(w, "a.txt", "changed\n");
  write(w, "created.txt", "new\n");
  write(w, "bin.dat", std::string("\0\1\2", 3));
  write(w, "src\\main.rs", "fn main() {}\n");
  std::filesystem::remove(std::filesystem::path(w.path) / "b.txt");
  auto versions = [&](const std::string& path) {
    const auto got = worktree_file_versions(*db, w.id, path);
    EXPECT_TRUE(got) << path << ": " << error_of(got);
    return got ? file_versions_json(*got) : Json();
  };
  // Blanks around the path are trimmed. On either side null means that there is no text to show:
  // no such file at that time, or, as with bin.dat, binary content.
  EXPECT_EQ(versions("  a.txt  "),
            (Json{{"path", "a.txt"}, {"original", "one\ntwo\nthree\n"}, {"modified", "changed\n"}}));
  EXPECT_EQ(versions("created.txt"), (Json{{"path", "created.txt"}, {"original", nullptr}, {"modified", "new\n"}}));
  EXPECT_EQ(versions("b.txt"), (Json{{"path", "b.txt"}, {"original", "bee\n"}, {"modified", nullptr}}));
  EXPECT_EQ(versions("bin.dat"), (Json{{"path", "bin.dat"}, {"original", nullptr}, {"modified", nullptr}}));
  // A "\" is kept: it names this one file, not a file "main.rs" in a folder "src".
  EXPECT_EQ(versions("src\\main.rs")["modified"], "fn main() {}\n");
  // Refused on form alone: an absolute path, a step upwards, ".." even inside a name, a drive
  // prefix, and nothing but blanks.
  for (const std::string& bad : std::vector<std::string>{"/etc/passwd", "../x", "a..b", "C:x", "", "   "}) {
    EXPECT_TRUE(
        error_of(worktree_file_versions(*db, w.id, bad)).starts_with("invalid input: not a repository-relative path: "))
        << bad;
  }
}

TEST_F(WorktreeTest, FileViewConfinesFirstAndNeverHangs) {
  const Worktree w = add("agent");
  const std::filesystem::path root(w.path);
  // Both links lead out of the worktree and must be refused before their targets are read; reading
  // /dev/zero would not end.
  std::filesystem::create_symlink(data.write("outside.txt", "secret"), root / "out");
  std::filesystem::create_symlink("/dev/zero", root / "zero");
  // Opening a pipe for reading blocks until something opens it for writing, so the file's kind
  // must be checked first. The link to it stays inside the worktree and passes the path check, but
  // still shows no content.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(root / "pipe", root / "pipe-link");
  {
    std::ofstream sparse(root / "huge.txt");
  }
  std::filesystem::resize_file(root / "huge.txt", kWorktreeFileLimit + 1);
  EXPECT_EQ(error_of(worktree_file_versions(*db, w.id, "out")), "path is outside the open workspace: out");
  EXPECT_EQ(error_of(worktree_file_versions(*db, w.id, "zero")), "path is outside the open workspace: zero");
  for (const std::string& name : std::vector<std::string>{"pipe", "pipe-link", "huge.txt"}) {
    const auto got = worktree_file_versions(*db, w.id, name);
    ASSERT_TRUE(got) << name << ": " << error_of(got);
    EXPECT_FALSE(got->modified) << name;
  }
}

// --- removal and pruning ---

TEST_F(WorktreeTest, RemovesACleanWorktreeAndItsUnmovedBranch) {
  const Worktree w = add("agent");
  // The last argument is the force flag. The branch has no commits past the base, so it goes along
  // with the folder.
  const auto outcome = worktree_retire(*db, w.id, false);
  ASSERT_TRUE(outcome) << error_of(outcome);
  EXPECT_EQ(remove_outcome_json(*outcome), (Json{{"id", w.id}, {"branchDeleted", true}, {"branchKept", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(w.path));
  EXPECT_EQ(worktree_trimmed(repo.git({"branch", "--list", w.branch})), "");
  EXPECT_EQ(row(w.id).state, "removed");
  // The row stays after removal, which is how a second request can be told apart from an unknown
  // id.
  EXPECT_EQ(error_of(worktree_retire(*db, w.id, false)), "worktree " + w.id + " was already removed");
}

TEST_F(WorktreeTest, KeepsABranchWithCommitsOfItsOwn) {
  const Worktree w = add("agent");
  write(w, "x", "1");
  commit(w, "one");
  write(w, "y", "2");
  commit(w, "two");
  const auto outcome = worktree_retire(*db, w.id, false);
  ASSERT_TRUE(outcome) << error_of(outcome);
  EXPECT_FALSE(outcome->branchDeleted);
  // Committed work does not block removal, as the branch still holds it.
  EXPECT_EQ(outcome->branchKept, w.branch + " has 2 commit(s) of its own and is kept");
}

TEST_F(WorktreeTest, RefusesToLoseWorkNoSnapshotHolds) {
  const Worktree w = add("Ann");
  write(w, "new.txt", "n");
  EXPECT_EQ(error_of(worktree_retire(*db, w.id, false)),
            "Ann has 1 uncommitted change that no snapshot holds (new.txt); collect it first, or remove it anyway "
            "and lose it");
  // Makes five changes with new.txt; the message counts them all but names the first three in
  // sorted order.
  for (const std::string& name : std::vector<std::string>{"n2", "n3", "n4", "n5"}) write(w, name, "x");
  EXPECT_EQ(error_of(worktree_retire(*db, w.id, false)),
            "Ann has 5 uncommitted changes that no snapshot holds (n2, n3, n4); collect it first, or remove it anyway "
            "and lose them");
  EXPECT_EQ(read_file(w.path + "/new.txt"), "n") << "a refusal changes nothing";
  EXPECT_EQ(row(w.id).state, "active");

  collect(w);
  // Files that the snapshot holds in their present form no longer count; n3 differs from it again
  // and is the single one named.
  write(w, "n3", "changed after the snapshot");
  EXPECT_EQ(error_of(worktree_retire(*db, w.id, false)),
            "Ann has 1 uncommitted change that no snapshot holds (n3); collect it first, or remove it anyway and "
            "lose it");
  collect(w);
  const auto removed = worktree_retire(*db, w.id, false);
  ASSERT_TRUE(removed) << error_of(removed);
  EXPECT_FALSE(std::filesystem::exists(w.path));
}

TEST_F(WorktreeTest, ForcedRemovalAndFoldersGoneOrMoved) {
  const Worktree forced = add("forced");
  write(forced, "new.txt", "n");
  ASSERT_TRUE(worktree_retire(*db, forced.id, true));
  EXPECT_FALSE(std::filesystem::exists(forced.path));

  const Worktree deleted = add("deleted");
  std::filesystem::remove_all(deleted.path);
  // With the folder gone there is no uncommitted work left to lose, so removal needs no force and
  // still deletes the branch.
  const auto gone = worktree_retire(*db, deleted.id, false);
  ASSERT_TRUE(gone) << error_of(gone);
  EXPECT_TRUE(gone->branchDeleted);

  const Worktree moved = add("moved");
  in(moved, {"checkout", "--quiet", "-b", "mine"});
  // Force gives up uncommitted work but not the ownership check.
  EXPECT_EQ(error_of(worktree_retire(*db, moved.id, true)),
            moved.path + " is not the worktree ZOLTMIRVA created: it is on mine instead of " + moved.branch +
                "; it is left alone");
  EXPECT_TRUE(std::filesystem::exists(moved.path));

  const Worktree unlisted = add("unlisted");
  // Without its .git file the folder no longer counts as a worktree, and prune then drops git's
  // own entry for it.
  std::filesystem::rename(std::filesystem::path(unlisted.path) / ".git",
                          std::filesystem::path(unlisted.path) / "dotgit");
  repo.git({"worktree", "prune"});
  EXPECT_EQ(error_of(worktree_retire(*db, unlisted.id, true)),
            unlisted.path + " is no longer a worktree of " + unlisted.repoRoot + "; it is left alone");
  EXPECT_TRUE(std::filesystem::exists(unlisted.path));
}

TEST_F(WorktreeTest, PruneMarksOnlyVanishedFolders) {
  const Worktree kept = add("kept");
  const Worktree vanished = add("vanished");
  std::filesystem::remove_all(vanished.path);
  const auto count = worktree_prune_vanished(*db, repo.path());
  ASSERT_TRUE(count) << error_of(count);
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(row(vanished.id).state, "removed");
  EXPECT_EQ(row(kept.id).state, "active");
  // Two blanks are git's mark for a branch that is not checked out; one held by another worktree
  // would show "+".
  EXPECT_EQ(worktree_trimmed(repo.git({"branch", "--list", vanished.branch})), "  " + vanished.branch) << "branch left alone";
  test::TempDir plain;
  EXPECT_EQ(worktree_prune_vanished(*db, plain.path()).value_or(99), 0u);
}

// --- verification requests ---

TEST(VerifyRequest, Checks) {
  const std::string one_line = "the verification command must be one line of at most 500 characters";
  std::string five_hundred;
  // This letter takes two bytes, so the command is 1000 bytes but 500 characters long: the limit
  // counts characters.
  for (int i = 0; i < 500; ++i) five_hundred += "\xc3\xa9";
  // Each row is a command, a timeout in seconds and a number of correction rounds. 10 and 3600
  // seconds are the outer values allowed; 9 and 3601 fail. The order of checks shows in rows with
  // two faults: the empty command wins over 5 seconds and 9 rounds, and 6 rounds win over a
  // timeout of 1 second.
  const std::vector<std::pair<VerifyRequest, std::string>> cases = {
      {{"  make test \n", 10, 0}, ""},
      {{five_hundred, 3600, 5}, ""},
      {{five_hundred + "x", 60, 0}, one_line},
      {{"make\ttest", 60, 0}, one_line},
      {{"make\ntest", 60, 0}, one_line},
      {{"   ", 60, 0}, one_line},
      {{"", 5, 9}, one_line},
      {{"make", 9, 0}, "the timeout must be between 10 s and 1 h"},
      {{"make", 3601, 0}, "the timeout must be between 10 s and 1 h"},
      {{"make", 1, 6}, "at most 5 correction rounds"},
  };
  for (const auto& [request, message] : cases) {
    const auto checked = check_verify_request(request);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), message) << request.command;
  }
}

}  // namespace
}  // namespace zolt::git
