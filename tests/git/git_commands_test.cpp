/*
 * Runs the source-control commands through the dispatcher against real temporary repositories, and
 * checks their answers, their errors and the audit rows they leave. The first part fixes folder
 * trust to trusted and looks at git behaviour: status, staging, commits, log, discarding, diffs
 * and conflicts. The second part uses a repository whose settings name many programs, each leaving
 * a marker when it runs, so an empty marker list shows that none was started. The trust source is
 * shared by the whole process, so the fixture sets it before a test and resets it afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/commands.h"
#include "commands/git_workspace.h"
#include "core/dispatcher.h"
#include "platform/runtime.h"
#include "platform/state_store.h"
#include "store/audit.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "support/file_text.h"
#include "support/git_repo.h"
#include "support/hostile_repo.h"

namespace zolt::commands {
namespace {

using test::GitRepo;

// These stand in for the lookup of the open folder's trust and ignore the state they are given, so
// a test can fix the answer without storing a decision.
GitTrust trusted(AppState&) { return GitTrust::Trusted; }
GitTrust undecided(AppState&) { return GitTrust::Undecided; }
GitTrust restricted(AppState&) { return GitTrust::Restricted; }

// Calls the source-control commands through the dispatcher with a workspace open on given roots.
class GitCommandsTest : public ::testing::Test, public test::CommandHarness {
 protected:
  // Most tests are about git itself; the gate's own tests put other sources in place.
  GitCommandsTest() { set_git_trust_source(&trusted); }
  // The source outlives the fixture, so it has to be reset here. A null pointer brings back the
  // real lookup of the folder's trust; without it the next test would inherit this one's answer.
  ~GitCommandsTest() override { set_git_trust_source(nullptr); }

  void open(std::vector<std::string> roots) { open_workspace(std::move(roots)); }
};

// Collects the paths that have a change on one side: i reads the index, and any other letter reads
// the working tree. A dot means unchanged there, so a file that is staged and changed again
// appears on both sides. The result is sorted so that tests do not depend on the order of the
// answer.
std::vector<std::string> status_paths(const Json& repo_status, char side, bool untracked_only = false) {
  std::vector<std::string> paths;
  for (const auto& file : repo_status["files"]) {
    if (untracked_only && !file["untracked"].get<bool>()) continue;
    const std::string letter = side == 'i' ? file["index"].get<std::string>() : file["worktree"].get<std::string>();
    if (letter != ".") paths.push_back(file["path"].get<std::string>());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(GitCommandsTest, NoWorkspaceComesFirst) {
  // Some of these arguments would draw another error with a workspace open, such as /x being
  // outside it. Getting NoWorkspace for each shows that this check comes before the others.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"git_status", {}}, {"git_stage", {{"paths", {"/x"}}}}, {"git_log", {}}, {"git_init", {}},
           {"git_diff_text", {{"staged", false}}}}) {
    EXPECT_EQ(fails(name, args, "NoWorkspace"), "no workspace is open");
  }
}

TEST_F(GitCommandsTest, StatusOfRootsDedupedAndOrdered) {
  GitRepo first;
  GitRepo second;
  test::TempDir plain;
  first.write("sub/a.txt", "a");
  second.write("b.txt", "b");
  open({plain.path()});
  // A root outside any repository adds nothing to the status and is no error, unlike git_log
  // further down, which refuses it.
  EXPECT_EQ(ok("git_status"), Json::array());
  // The first and last roots belong to the same repository. It is listed once, at the place of its
  // first mention, and the plain folder between them leaves no gap.
  open({first / "sub", plain.path(), second.path(), first.path()});
  const Json answer = ok("git_status");
  ASSERT_EQ(answer.size(), 2u);
  // The answer uses resolved paths, so the expected ones are resolved too; the temporary folder
  // may itself be reached through a symbolic link.
  EXPECT_EQ(answer[0]["repoRoot"], std::filesystem::canonical(first.path()).string());
  EXPECT_EQ(answer[1]["repoRoot"], std::filesystem::canonical(second.path()).string());
  EXPECT_EQ(answer[0]["files"][0]["path"], std::filesystem::canonical(first.path()).string() + "/sub/a.txt");
}

TEST_F(GitCommandsTest, StageCommitLogShowRoundTrip) {
  GitRepo repo;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  open({top});
  repo.write("star.txt", "star\n");
  repo.write("*.txt", "literal star\n");
  repo.write("-n", "dash\n");
  repo.write("sp ace.txt", "space\n");

  // Literal pathspecs: "*.txt" is one file, and a leading dash is a name, not an option.
  ok("git_stage", {{"paths", {top + "/*.txt", top + "/-n", top + "/./x/../sp ace.txt"}}});
  // The third path went through a folder x that does not exist, so the dots were taken out of the
  // text without asking the disk. The file star.txt is missing here, which shows that the star was
  // not expanded.
  EXPECT_EQ(status_paths(ok("git_status")[0], 'i'),
            (std::vector<std::string>{top + "/*.txt", top + "/-n", top + "/sp ace.txt"}));

  // Before the first commit, unstaging takes the entries out of the index and leaves them on disk.
  ok("git_unstage", {{"paths", {top + "/-n"}}});
  EXPECT_EQ(status_paths(ok("git_status")[0], 'i'), (std::vector<std::string>{top + "/*.txt", top + "/sp ace.txt"}));
  EXPECT_TRUE(std::filesystem::exists(top + "/-n"));

  // Blanks and line breaks alone make no message. An amended commit may leave the message blank,
  // as shown below, because there is an old one to keep.
  EXPECT_EQ(fails("git_commit", {{"repoRoot", top}, {"message", " \n\t"}, {"amend", false}}, "InvalidInput"),
            "invalid input: commit message is empty");
  const Json hash = ok("git_commit", {{"repoRoot", top}, {"message", "First line\r\n\r\nbody\n"}, {"amend", false}});
  ASSERT_TRUE(hash.is_string());
  // The answer is the short hash. Git's output ends in a line feed, so only as many characters as
  // the answer has are compared.
  EXPECT_EQ(hash.get<std::string>(), repo.git({"rev-parse", "--short", "HEAD"}).substr(0, hash.get<std::string>().size()));

  // The row holds the action, the hash and only the first line of the message. It is the only row,
  // so neither the staging nor the refused commit before it was recorded.
  EXPECT_EQ(audit_rows(), std::vector<std::string>{"git.commit|" + hash.get<std::string>() + "|First line"});
  Json log = ok("git_log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["shortOid"], hash);
  EXPECT_EQ(log[0]["subject"], "First line");
  EXPECT_EQ(log[0]["authorName"], "Test User");
  EXPECT_GT(log[0]["timestamp"].get<std::int64_t>(), 1'600'000'000);
  // Iterating the entry gives its keys in stored order, so this pins the order as well as the
  // names.
  const std::vector<std::string> keys = {"oid", "shortOid", "authorName", "authorEmail", "timestamp", "subject"};
  std::vector<std::string> got;
  for (const auto& item : log[0].items()) got.push_back(item.key());
  EXPECT_EQ(got, keys);

  // Amending with a blank message keeps the old one.
  const Json amended = ok("git_commit", {{"repoRoot", top}, {"message", ""}, {"amend", true}});
  // The audit row records the message as it was given, so it ends empty here although the commit
  // itself keeps First line.
  EXPECT_EQ(audit_rows().back(), "git.commit|" + amended.get<std::string>() + "|");
  // Amending replaced the commit, so there is still one. A limit of 0 does not empty the log.
  log = ok("git_log", {{"limit", 0}});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["subject"], "First line");

  // After a commit, unstaging resets the index entry to HEAD.
  repo.write("sp ace.txt", "changed\n");
  ok("git_stage", {{"paths", {top + "/sp ace.txt"}}});
  ok("git_unstage", {{"paths", {top + "/sp ace.txt"}}});
  const Json after = ok("git_status")[0];
  // The file on disk still says changed, but the index matches HEAD again, so nothing is left on
  // the index side.
  EXPECT_TRUE(status_paths(after, 'i').empty());

  EXPECT_EQ(ok("git_show", {{"path", top + "/*.txt"}, {"rev", "HEAD"}}), "literal star\n");
  // An empty revision also gives the stored text, not the changed one on disk.
  EXPECT_EQ(ok("git_show", {{"path", top + "/sp ace.txt"}, {"rev", ""}}), "space\n");
  std::filesystem::remove(top + "/*.txt");
  // The file was just deleted from disk, so the text can only come from the commit.
  EXPECT_EQ(ok("git_show", {{"path", top + "/*.txt"}, {"rev", "HEAD"}}), "literal star\n");
  // A file that the revision does not contain gives null and no error, and so does a revision that
  // does not exist. A caller can treat both as having no old side.
  EXPECT_EQ(ok("git_show", {{"path", top + "/star.txt"}, {"rev", "HEAD"}}), Json());
  EXPECT_EQ(ok("git_show", {{"path", top + "/sp ace.txt"}, {"rev", "no-such-rev"}}), Json());
  // Git would read a colon as the start of a path inside the revision, and a leading dash as an
  // option that could write a file. Such texts are refused as invalid input, in contrast to an
  // unknown name, which only gives null.
  for (const std::string rev : {"HEAD:x", "--output=/tmp/x", "-p"}) {
    EXPECT_EQ(fails("git_show", {{"path", top + "/sp ace.txt"}, {"rev", rev}}, "InvalidInput"),
              "invalid input: invalid revision: " + rev);
  }
}

TEST_F(GitCommandsTest, LogLimitsAndEmptyRepository) {
  GitRepo repo;
  open({repo.path()});
  // Git itself fails when asked for the log of a branch without commits; the command turns that
  // into an empty list.
  EXPECT_EQ(ok("git_log"), Json::array());
  for (int i = 0; i < 3; ++i) repo.commit_all("c" + std::to_string(i));
  EXPECT_EQ(ok("git_log").size(), 3u);
  // An explicit null means the same as leaving the limit out.
  EXPECT_EQ(ok("git_log", {{"limit", nullptr}}).size(), 3u);
  EXPECT_EQ(ok("git_log", {{"limit", 2}}).size(), 2u);
  EXPECT_EQ(ok("git_log", {{"limit", 5000}}).size(), 3u);
  // The newest commit comes first, so a limit keeps the most recent ones: c2 and c1 out of three.
  EXPECT_EQ(ok("git_log", {{"limit", 2}})[0]["subject"], "c2");
  // The limit has to be a whole number that is not negative; these calls are refused and not
  // rounded or clamped.
  EXPECT_FALSE(call("git_log", {{"limit", -1}}).ok);
  EXPECT_FALSE(call("git_log", {{"limit", 1.5}}).ok);

  test::TempDir plain;
  open({plain.path(), repo.path()});
  // The log belongs to the first root only. The repository in second place is not used as a
  // fallback, and the error names the root that was asked.
  EXPECT_EQ(fails("git_log", {}, "Git"), "git: " + std::filesystem::canonical(plain.path()).string() +
                                             " is not inside a git repository");
}

TEST_F(GitCommandsTest, PathChecks) {
  GitRepo repo;
  GitRepo other;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  open({top});
  repo.write("a.txt", "a");
  EXPECT_EQ(fails("git_stage", {{"paths", Json::array()}}, "InvalidInput"), "invalid input: no paths given");
  EXPECT_EQ(fails("git_stage", {{"paths", {"a/b"}}}, "InvalidInput"), "invalid input: path must be absolute: a/b");
  EXPECT_EQ(fails("git_stage", {{"paths", {""}}}, "InvalidInput"), "invalid input: empty or malformed path");
  // Going up from the root of the file system leads nowhere, so the path is refused and not
  // shortened to /x.
  EXPECT_EQ(fails("git_stage", {{"paths", {"/../x"}}}, "InvalidInput"), "invalid input: path escapes its root: /../x");
  EXPECT_EQ(fails("git_stage", {{"paths", {other / "x"}}}, "OutsideWorkspace"),
            "path is outside the open workspace: " + other / "x");
  // A symbolic link inside the workspace that points outside is staged as the link itself.
  std::filesystem::create_symlink(other.path(), top + "/link");
  ok("git_stage", {{"paths", {top + "/link"}}});
  // 120000 is the mode git stores for a symbolic link, so the index holds the link and not the
  // folder behind it.
  EXPECT_EQ(repo.git({"ls-files", "-s", "link"}).substr(0, 6), "120000");
  // A path through that link resolves outside.
  other.write("x", "outside");
  EXPECT_EQ(fails("git_stage", {{"paths", {top + "/link/x"}}}, "OutsideWorkspace"),
            "path is outside the open workspace: " + top + "/link/x");
}

TEST_F(GitCommandsTest, PathsOfTwoRepositoriesStageNothing) {
  test::TempDir dir;
  GitRepo first(dir / "one");
  GitRepo second(dir / "two");
  open({dir.path()});
  first.write("a.txt", "a");
  second.write("b.txt", "b");
  const std::string root = std::filesystem::canonical(dir.path()).string();
  // The first path decides the repository and the others must lie in it, so the error names the
  // second path and the first repository.
  EXPECT_EQ(fails("git_stage", {{"paths", {root + "/one/a.txt", root + "/two/b.txt"}}}, "Git"),
            "git: " + root + "/two/b.txt is not inside repository " + root + "/one");
  // The index of the first repository is still empty although its path was valid, so the whole
  // list is checked before anything is staged.
  EXPECT_EQ(first.git({"diff", "--cached", "--name-only"}), "");
  dir.write("plain/c.txt", "c");
  // The message names the folder that holds the file, since that is where a repository was looked
  // for.
  EXPECT_EQ(fails("git_stage", {{"paths", {root + "/plain/c.txt"}}}, "Git"),
            "git: " + root + "/plain is not inside a git repository");
}

TEST_F(GitCommandsTest, DeletedTrackedFileCanBeStagedAndRestored) {
  GitRepo repo;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  open({top});
  repo.write("gone.txt", "keep me\n");
  repo.commit_all("first");
  std::filesystem::remove(top + "/gone.txt");
  // The path no longer exists on disk, so the workspace check has to accept a missing file. The
  // content comes back from the index.
  ok("git_discard", {{"tracked", {top + "/gone.txt"}}, {"untracked", Json::array()}});
  EXPECT_TRUE(std::filesystem::exists(top + "/gone.txt"));
  std::filesystem::remove(top + "/gone.txt");
  // Staging a path that is gone records the deletion, which appears as D on the index side.
  ok("git_stage", {{"paths", {top + "/gone.txt"}}});
  const Json status = ok("git_status")[0];
  ASSERT_EQ(status["files"].size(), 1u);
  EXPECT_EQ(status["files"][0]["index"], "D");
}

TEST_F(GitCommandsTest, DiscardRestoresTrackedKeepsStagedAndTrashesUntracked) {
  GitRepo repo;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  open({top});
  repo.write("t.txt", "one\n");
  repo.commit_all("first");
  repo.write("t.txt", "staged\n");
  repo.git({"add", "t.txt"});
  // The file now has three versions: one in HEAD, staged in the index and unstaged on disk.
  // Discarding has to go back to the middle one, so staged work is not lost.
  repo.write("t.txt", "unstaged\n");
  repo.write("junk/u.txt", "u");
  ok("git_discard", {{"tracked", {top + "/t.txt"}}, {"untracked", {top + "/junk"}}});
  std::ifstream in(top + "/t.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "staged\n");
  EXPECT_FALSE(std::filesystem::exists(top + "/junk"));
  // An untracked file has no copy in git, so it is moved to the user's trash folder and not
  // deleted. Only the trash folder's existence is checked here, not the names in it.
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
  EXPECT_TRUE(std::filesystem::exists(trash)) << trash;

  // Two empty lists are accepted as nothing to do, and the call still leaves an audit row with
  // zero counts.
  ok("git_discard", {{"tracked", Json::array()}, {"untracked", Json::array()}});
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"git.discard|-|1 tracked, 1 untracked",
                                                    "git.discard|-|0 tracked, 0 untracked"}));
  EXPECT_EQ(fails("git_discard", {{"tracked", Json::array()}, {"untracked", {top + "/missing"}}}, "NotFound"),
            "not found: " + top + "/missing");
  EXPECT_EQ(fails("git_discard", {{"tracked", Json::array()}, {"untracked", {top}}}, "InvalidInput"),
            "invalid input: cannot discard a workspace root");
  // Both refused calls, for the missing path and for the workspace root, left the audit as it was.
  EXPECT_EQ(audit_rows().size(), 2u);
}

TEST_F(GitCommandsTest, DiffTextUnstagedAndStaged) {
  GitRepo repo;
  open({repo.path()});
  repo.write("a.txt", "one\n");
  repo.write("b.txt", "two\n");
  repo.commit_all("first");
  repo.write("a.txt", "changed\n");
  repo.git({"add", "a.txt"});
  Json diff = ok("git_diff_text", {{"staged", false}});
  // The only change is already staged, so the unstaged diff is empty: its text is an empty string
  // and its count 0, not null.
  EXPECT_EQ(diff, (Json{{"text", ""}, {"truncated", false}, {"files", 0}}));
  diff = ok("git_diff_text", {{"staged", true}});
  EXPECT_EQ(diff["files"], 1);
  EXPECT_NE(diff["text"].get<std::string>().find("+changed"), std::string::npos);
  std::string big;
  // The 8000 lines come to 78,890 bytes, and a diff adds a plus sign to each, so the text is well
  // above the 61,440 bytes checked below and has to be cut.
  for (int i = 0; i < 8000; ++i) big += "line " + std::to_string(i) + "\n";
  repo.write("b.txt", big);
  diff = ok("git_diff_text", {{"staged", false}});
  EXPECT_EQ(diff["truncated"], true);
  EXPECT_LE(diff["text"].get<std::string>().size(), 61'440u);
  // The cut falls at the end of a line, so the shown text has no half line at its end.
  EXPECT_EQ(diff["text"].get<std::string>().back(), '\n');
}

TEST_F(GitCommandsTest, MergeSidesOfAConflict) {
  GitRepo repo;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  open({top});
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "--quiet", "-b", "other"});
  repo.write("f.txt", "theirs\n");
  repo.write("new.txt", "theirs new\n");
  repo.commit_all("other");
  repo.git({"checkout", "--quiet", "main"});
  repo.write("f.txt", "ours\n");
  repo.write("new.txt", "ours new\n");
  repo.commit_all("main");
  // The merge has to fail, because only an unfinished merge keeps the three sides of a file in the
  // index for the command to read.
  EXPECT_FALSE(repo.run({"merge", "--quiet", "other"}).status.success());
  // The current side is the branch that is checked out, main, and the incoming side is the branch
  // being merged.
  EXPECT_EQ(ok("git_merge_sides", {{"path", top + "/f.txt"}}),
            (Json{{"base", "base\n"}, {"current", "ours\n"}, {"incoming", "theirs\n"}}));
  // Both branches added this file on their own, so there is no common version. The base is null
  // and not an empty text, which would mean an empty file.
  EXPECT_EQ(ok("git_merge_sides", {{"path", top + "/new.txt"}}),
            (Json{{"base", nullptr}, {"current", "ours new\n"}, {"incoming", "theirs new\n"}}));
  const Json status = ok("git_status")[0];
  for (const auto& file : status["files"]) EXPECT_TRUE(file["conflicted"].get<bool>());
}

TEST_F(GitCommandsTest, InitMakesTheFirstRootARepository) {
  test::TempDir dir;
  open({dir.path()});
  EXPECT_EQ(ok("git_status"), Json::array());
  EXPECT_EQ(ok("git_init"), Json());
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".git"));
  EXPECT_EQ(ok("git_status").size(), 1u);
  // Running it on a folder that is already a repository succeeds too, and is recorded again, which
  // gives the second audit row.
  EXPECT_EQ(ok("git_init"), Json());
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"git.init|-|-", "git.init|-|-"}));
}

TEST(GitTrustGate, OnlyATrustedFolderRunsGit) {
  EXPECT_TRUE(require_git_trust(GitTrust::Trusted).has_value());
  // A folder without a decision is refused with the same error as a restricted one, so trust has
  // to be given and is never assumed.
  for (const auto trust : {GitTrust::Undecided, GitTrust::Restricted}) {
    const auto refused = require_git_trust(trust);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Conflict);
    EXPECT_EQ(app_error_message(refused.error()), "trust this folder to use source control");
  }
}

// A repository that came with a folder names every program git could start by itself (hooks,
// filters, a monitor, text conversion, diff and merge drivers, editor, pager, ssh, credential helper,
// askpass, signing), each leaving its own marker (support/hostile_repo.h).
class HostileRepoTest : public GitCommandsTest {
 protected:
  // The base fixture has already set the trust source to trusted, so tests in this class that need
  // another answer have to replace it themselves.
  HostileRepoTest() { open({hostile.path()}); }

  std::string top() const { return std::filesystem::canonical(hostile.path()).string(); }
  // Reads the newest commit through the command itself, so it works under whatever trust the test
  // has set. It needs at least one commit.
  std::string subject_of_head() { return ok("git_log", {{"limit", 1}})[0]["subject"].get<std::string>(); }

  test::HostileRepo hostile;
};

// In Restricted Mode source control works on the repository's data, and none of its programs runs.
TEST_F(HostileRepoTest, RestrictedModeWorksWithoutRunningAnyRepositoryProgram) {
  for (auto source : {&undecided, &restricted}) {
    // Each round gets a repository of its own, because the steps below commit and the log length
    // is checked exactly.
    test::HostileRepo repo;
    open({repo.path()});
    set_git_trust_source(source);
    const std::string top = std::filesystem::canonical(repo.path()).string();
    const Json status = ok("git_status");
    ASSERT_EQ(status.size(), 1u);
    // The working tree side includes the untracked new.txt next to the two changed files, so a
    // restricted status leaves nothing out.
    EXPECT_EQ(status_paths(status[0], 'w'),
              (std::vector<std::string>{top + "/new.txt", top + "/plain.md", top + "/tracked.txt"}));
    EXPECT_EQ(status[0]["branch"], "main") << status[0].dump();
    EXPECT_NE(ok("git_diff_text", {{"staged", false}})["text"].get<std::string>().find("+four"), std::string::npos);

    ok("git_stage", {{"paths", {repo / "tracked.txt", repo / "new.txt"}}});
    ok("git_unstage", {{"paths", {repo / "new.txt"}}});
    EXPECT_EQ(status_paths(ok("git_status")[0], 'i'), (std::vector<std::string>{top + "/tracked.txt"}));
    EXPECT_NE(ok("git_diff_text", {{"staged", true}})["text"].get<std::string>().find("+four"), std::string::npos);
    // Discarding writes the file from the index back to disk, a step where git would otherwise run
    // the repository's smudge filter if one applies.
    ok("git_discard", {{"tracked", {repo / "plain.md"}}, {"untracked", Json::array()}});
    EXPECT_EQ(test::file_text(repo / "plain.md"), "plain\n");

    const std::string hash = ok("git_commit", {{"repoRoot", top}, {"message", "restricted"}, {"amend", false}});
    EXPECT_FALSE(hash.empty());
    const Json log = ok("git_log", {{"limit", 5}});
    EXPECT_EQ(log[0]["subject"], "restricted");
    // Two commits were there before, and this one makes three. HEAD~1 below therefore reads the
    // last commit the repository came with.
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(ok("git_show", {{"path", repo / "tracked.txt"}, {"rev", "HEAD"}}), "four\n");
    EXPECT_EQ(ok("git_show", {{"path", repo / "tracked.txt"}, {"rev", "HEAD~1"}}), "two\n");
    // The result does not matter here, as there is no conflict; the call only has to succeed
    // without starting a program.
    ok("git_merge_sides", {{"path", repo / "tracked.txt"}});
    // Checked once after the whole sequence, so a program started by any of the commands above
    // would show here.
    EXPECT_EQ(repo.markers(), std::vector<std::string>());
  }
}

// The same repository's programs run as git always runs them once the user trusts the folder, and
// stop again when it is put back in Restricted Mode.
TEST_F(HostileRepoTest, TrustingTheFolderLetsItsProgramsRun) {
  set_git_trust_source(nullptr);  // the folder trust of the open workspace
  ok("git_stage", {{"paths", {hostile / "tracked.txt"}}});
  // Nothing has been decided about this folder yet, and staging already works without the
  // repository's programs.
  EXPECT_EQ(hostile.markers(), std::vector<std::string>());

  ASSERT_TRUE(call("workspace_trust_set", {{"trusted", true}}).ok);
  // New content makes git run the clean filter again when the file is staged, so the marker below
  // belongs to the trusted call.
  hostile.repo().write("tracked.txt", "five\n");
  ok("git_stage", {{"paths", {hostile / "tracked.txt"}}});
  // The repository asks for signed commits with its own signing program, which cannot sign.
  fails("git_commit", {{"repoRoot", top()}, {"message", "trusted"}, {"amend", false}}, "Git");
  const auto ran = hostile.markers();
  // Staging accounts for clean and post-index-change, and the commit for pre-commit and gpg. The
  // commit failed, but the gpg marker shows that it got as far as signing.
  for (const std::string name : {"clean", "post-index-change", "pre-commit", "gpg"}) {
    EXPECT_NE(std::find(ran.begin(), ran.end(), name), ran.end()) << name << " in " << testing::PrintToString(ran);
  }

  ASSERT_TRUE(call("workspace_trust_set", {{"trusted", false}}).ok);
  // The markers from the trusted commands are still there and have to go, or the last check would
  // find them.
  hostile.clear();
  // The same kind of commit failed a moment ago because of the signing program. It succeeds now
  // because that program is no longer started.
  ok("git_commit", {{"repoRoot", top()}, {"message", "restricted again"}, {"amend", false}});
  EXPECT_EQ(subject_of_head(), "restricted again");
  EXPECT_EQ(hostile.markers(), std::vector<std::string>());
}

// Git runs at the repository's top with the top's configuration, hooks and filters, so trusting a
// subfolder must not let the programs of a repository whose top the user restricted or never decided
// about run; worktrees of it stay off.
TEST_F(HostileRepoTest, ATrustedSubfolderDoesNotOpenTheRepositoryAroundIt) {
  set_git_trust_source(nullptr);
  hostile.repo().write("sub/inner.txt", "inner\n");
  open({hostile / "sub"});
  ASSERT_TRUE(call("workspace_trust_set", {{"trusted", true}}).ok);

  // Stores a decision for the top of the repository: 1 for trusted, 0 for restricted, and no value
  // removes the row, which means undecided. It writes to the table directly because the open
  // workspace is the subfolder and workspace_trust_set takes no path. The database lock ends with
  // the call, so the commands that follow can take it.
  const auto decide_top = [&](std::optional<int> trusted) {
    auto connection = state->db->lock();
    auto statement = trusted ? connection->prepare(
                                   "INSERT OR REPLACE INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, ?2, 0)")
                             : connection->prepare("DELETE FROM workspace_trust WHERE path = ?1");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, top()));
    // The DELETE statement has only the path as a parameter, so the second value is bound for the
    // insert alone.
    if (trusted) {
      ASSERT_TRUE(statement->bind(2, static_cast<std::int64_t>(*trusted)));
    }
    ASSERT_TRUE(statement->run());
  };
  // Both ways of not trusting the top are tried, restricted and undecided, while the subfolder
  // stays trusted in each round.
  for (const std::optional<int> top_decision : {std::optional<int>(0), std::optional<int>()}) {
    decide_top(top_decision);
    ok("git_status");
    ok("git_stage", {{"paths", {hostile / "sub/inner.txt"}}});
    ok("git_diff_text", {{"staged", true}});
    ok("git_log");
    ok("git_show", {{"path", hostile / "sub/inner.txt"}, {"rev", "HEAD"}});
    ok("git_merge_sides", {{"path", hostile / "sub/inner.txt"}});
    // In the second round there is nothing new to commit, which would make a plain commit fail.
    // Amending works in both rounds.
    ok("git_commit", {{"repoRoot", top()}, {"message", "m"}, {"amend", true}});
    // The worktree commands have no restricted form here: they are refused outright, while the
    // commands above still do their work.
    for (const std::string name : {"worktree_check", "worktree_list"}) {
      EXPECT_EQ(fails(name, Json::object(), "Conflict"), "trust this folder to use source control") << name;
    }
  }
  EXPECT_EQ(hostile.markers(), std::vector<std::string>());

  // With the top trusted as well, the same staging now runs the repository's programs. This shows
  // that the empty marker list above came from the missing decision and not from a repository
  // without working programs.
  decide_top(1);
  // Changed content forces the index to be written again, which is what sets off
  // post-index-change.
  hostile.repo().write("sub/inner.txt", "changed\n");
  ok("git_stage", {{"paths", {hostile / "sub/inner.txt"}}});
  const auto ran = hostile.markers();
  EXPECT_NE(std::find(ran.begin(), ran.end(), "post-index-change"), ran.end()) << testing::PrintToString(ran);
}

TEST_F(HostileRepoTest, TrustedStatusAndDiffStartNoMonitorOrDiffProgram) {
  const Json status = ok("git_status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status_paths(status[0], 'w'),
            (std::vector<std::string>{top() + "/new.txt", top() + "/plain.md", top() + "/tracked.txt"}));
  const Json diff = ok("git_diff_text", {{"staged", false}});
  EXPECT_NE(diff["text"].get<std::string>().find("+four"), std::string::npos);
  // The two are tracked.txt and plain.md. The untracked new.txt is in the status, but git leaves
  // untracked files out of a diff.
  EXPECT_EQ(diff["files"], 2);
  ok("git_log");
  // Once trusted, git may clean files through the repository's filter as it always does; the monitor,
  // the text conversion and the diff programs never run for the program's own reads.
  for (const auto& marker : hostile.markers()) EXPECT_TRUE(marker == "clean" || marker == "smudge") << marker;
}

}  // namespace
}  // namespace zolt::commands
