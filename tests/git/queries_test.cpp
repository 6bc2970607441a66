/*
 * Checks the git query helpers in two ways: path functions and parsers are fed literal strings,
 * while the other queries run against real repositories that GitRepo sets up. Many of the queries
 * can answer in three ways, with an error, a successful "nothing there" (nullopt) or a value, and
 * the tests keep these apart. Each test builds its own repository, but the steps inside one test
 * build on each other, so their order matters.
 */
#include "git/queries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/log_records.h"
#include "support/git_repo.h"

namespace zolt::git {
namespace {

using test::GitRepo;

// rev-parse ends its output with a newline. Left in place, it would become part of the object
// name, and a "not a commit" check could pass for the wrong reason.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(RepoRelativePaths, ComparesComponentsAndKeepsBytes) {
  // The repository folder itself gives an empty path, with or without a trailing slash, and a
  // doubled slash counts as one.
  EXPECT_EQ(*repo_relative_paths("/r", {"/r/a/b.txt", "/r", "/r/", "/r//x"}),
            (std::vector<std::string>{"a/b.txt", "", "", "x"}));
  // A backslash and bytes that are not UTF-8 are ordinary parts of a Linux file name.
  EXPECT_EQ(*repo_relative_paths("/r", {"/r/a\\b", "/r/caf\xE9"}), (std::vector<std::string>{"a\\b", "caf\xE9"}));
  // "/rx/file" begins with the text "/r" but lies in another folder, so a plain prefix test would
  // wrongly accept it. One such path fails the whole call, even though "/r/ok" is fine.
  auto outside = repo_relative_paths("/r", {"/r/ok", "/rx/file"});
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(app_error_message(outside.error()), "git: /rx/file is not inside repository /r");
  EXPECT_FALSE(repo_relative_paths("/r/sub", {"/r"}).has_value());
}

TEST(LiteralPathspecs, RootIsDotAndNamesAreLiteral) {
  // The empty relative path of the root has to become ".", and the ":(literal)" prefix stops git
  // from expanding "*".
  EXPECT_EQ(*literal_pathspecs("/r", {"/r", "/r/*.txt", "/r/-n"}),
            (std::vector<std::string>{":(literal).", ":(literal)*.txt", ":(literal)-n"}));
}

TEST(GitToplevel, FindsTheTopFromFilesDeletedFoldersAndSubfolders) {
  GitRepo repo;
  // Symbolic links are resolved in the expected value, so the comparison also holds when the
  // temporary folder is reached through a link.
  const std::string top = std::filesystem::canonical(repo.path()).string();
  const std::string file = repo.write("sub/dir/file.txt", "x");
  EXPECT_EQ(*git_toplevel(file), top);
  EXPECT_EQ(*git_toplevel(repo / "sub/dir"), top);
  // None of these folders exist, so the answer has to come from the nearest ancestor that does.
  EXPECT_EQ(*git_toplevel(repo / "deleted/deeper/still"), top);
  test::TempDir outside;
  // Being outside a repository is a normal answer for git_toplevel; only require_toplevel turns it
  // into an error.
  EXPECT_EQ(*git_toplevel(outside.path()), std::nullopt);
  auto required = require_toplevel(outside.path());
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(app_error_message(required.error()), "git: " + outside.path() + " is not inside a git repository");
}

TEST(GitToplevel, LinkedWorktreeAnswersItsOwnFolder) {
  GitRepo repo;
  // The branch "side" starts at HEAD, so a commit has to exist before the worktree is added.
  repo.commit_all("first");
  test::TempDir other;
  const std::string linked = other / "linked";
  repo.git({"worktree", "add", "--quiet", "-b", "side", linked});
  EXPECT_EQ(*git_toplevel(linked), std::filesystem::canonical(linked).string());

  const auto list = git_worktree_list(repo.path());
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  // git lists the main worktree first, which puts the linked one at index 1.
  EXPECT_EQ((*list)[1].branch, std::optional<std::string>("side"));
  EXPECT_FALSE((*list)[1].prunable);
  // Deleting the folder directly leaves git's record of the worktree in place. The entry is still
  // listed, now as prunable, and the forced removal must succeed without the folder.
  std::filesystem::remove_all(linked);
  EXPECT_TRUE((*git_worktree_list(repo.path()))[1].prunable);
  EXPECT_TRUE(git_worktree_remove_force(repo.path(), linked).has_value());
}

TEST(ParseWorktreeList, DetachedBareAndForeignRefs) {
  // A blank line ends an entry. The second entry uses CRLF line ends, and the last one ends with
  // the text instead of a blank line.
  const auto entries = parse_worktree_list(
      "worktree /a\nHEAD 1111\nbranch refs/heads/main\n\nworktree /b\r\nHEAD 2222\r\ndetached\r\n\r\n"
      "worktree /c\nHEAD 3333\nbranch refs/remotes/x\nprunable gitdir file points to non-existent location\n\n"
      "worktree /d\nHEAD 4444\nbranch refs/heads/r\nlocked initializing\n\nworktree /e\nHEAD 5555\ndetached\nlocked\n");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (GitWorktreeEntry{"/a", "main", false, std::nullopt}));
  EXPECT_EQ(entries[1], (GitWorktreeEntry{"/b", std::nullopt, false, std::nullopt}));
  // Only the "refs/heads/" prefix is cut off; any other ref keeps its full name.
  EXPECT_EQ(entries[2], (GitWorktreeEntry{"/c", "refs/remotes/x", true, std::nullopt}));
  EXPECT_EQ(entries[3], (GitWorktreeEntry{"/d", "r", false, "initializing"}));
  // "locked" without a reason gives an empty string, which differs from the nullopt of a worktree
  // that is not locked.
  EXPECT_EQ(entries[4], (GitWorktreeEntry{"/e", std::nullopt, false, ""}));
}

TEST(GitUpstream, PrefersTheTrackedRemoteThenOriginThenTheFirst) {
  GitRepo repo;
  EXPECT_EQ(*git_upstream(repo.path()), std::nullopt);
  EXPECT_EQ(*git_remote_url(repo.path()), std::nullopt);
  repo.git({"remote", "add", "fork", "https://example.invalid/fork.git"});
  EXPECT_EQ(*git_upstream(repo.path()), std::optional<std::string>("fork"));
  repo.git({"remote", "add", "origin", "https://example.invalid/origin.git"});
  repo.git({"remote", "add", "upstream", "https://example.invalid/up.git"});
  // "origin" wins although "fork" was added earlier.
  EXPECT_EQ(*git_upstream(repo.path()), std::optional<std::string>("origin"));
  EXPECT_EQ(*git_remote_url(repo.path()), std::optional<std::string>("https://example.invalid/origin.git"));
  repo.commit_all("first");
  // Nothing is fetched from these URLs, so the remote-tracking ref is written by hand; the next
  // command needs it to exist.
  repo.git({"update-ref", "refs/remotes/upstream/main", "HEAD"});
  repo.git({"branch", "--set-upstream-to=upstream/main"});
  EXPECT_EQ(*git_upstream(repo.path()), std::optional<std::string>("upstream"));
}

TEST(GitCommitQueries, ExistenceAndAncestry) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  const std::string first = repo.commit_all("first");
  const std::string second = repo.commit_all("second");
  EXPECT_TRUE(git_commit_exists(repo.path(), first));
  EXPECT_TRUE(git_commit_exists(repo.path(), first.substr(0, 10)));
  // A tree and a file's blob are real objects with valid names, but they are not commits.
  EXPECT_FALSE(git_commit_exists(repo.path(), trimmed(repo.git({"rev-parse", "HEAD^{tree}"}))));
  EXPECT_FALSE(git_commit_exists(repo.path(), trimmed(repo.git({"rev-parse", "HEAD:a.txt"}))));
  EXPECT_FALSE(git_commit_exists(repo / "missing-folder", first));
  EXPECT_TRUE(*git_is_ancestor(repo.path(), first, first));
  EXPECT_TRUE(*git_is_ancestor(repo.path(), first, second));
  EXPECT_FALSE(*git_is_ancestor(repo.path(), second, first));
  // An unknown revision is an error, not a "no", so callers can tell the two apart.
  auto bad = git_is_ancestor(repo.path(), "no-such", first);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Git);
}

TEST(ParseLogRecords, SixFieldsMakeAnEntry) {
  // The literals are split after each \x1f because a hex escape takes in every hex digit that
  // follows: "\x1fa" would be read as one escape.
  const std::string text =
      "aaa\x1f" "a\x1f" "Ann\x1f" "ann@x\x1f" "1700000000\x1f" "first\x1e\n"
      "bbb\x1f" "b\x1f" "Bo\x1f" "bo@x\x1f" "abc\x1f" "\x1e\n"
      "ccc\x1f" "c\x1f" "Cy\x1f" "cy@x\x1f" "+12\x1f" "sub\x1f" "extra\x1e\n"
      "ddd\x1f" "d\x1f" "Di\x1f" "di@x\x1f" "-5\x1f" "neg\x1e\n"
      "eee\x1f" "e\x1f" "Ed\x1f" "ed@x\x1f" "99999999999999999999\x1f" "big\x1e\n"
      "fff\x1f" "f\x1f" "Fi\x1f" "fi@x\x1f" "+\x1f" "sign\x1e\n";
  const auto entries = parse_log_records(text);
  // Six records go in and five come out: "ccc" has a seventh field and is dropped, so index 2
  // below is "ddd".
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (LogEntry{"aaa", "a", "Ann", "ann@x", 1700000000, "first"}));
  EXPECT_EQ(entries[1].timestamp, 0);
  EXPECT_EQ(entries[1].subject, "");
  EXPECT_EQ(entries[2].timestamp, -5);
  // Twenty nines do not fit in 64 bits, and the "+" of the next record has no digits; both give 0.
  EXPECT_EQ(entries[3].timestamp, 0);
  EXPECT_EQ(entries[4].timestamp, 0);
  EXPECT_EQ(parse_log_records("aaa\x1f" "a\x1f" "A\x1f" "a@x\x1f" "+12\x1f" "s\x1e").front().timestamp, 12);
}

TEST(GitShowStage, SidesOfAConflict) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "--quiet", "-b", "other"});
  repo.write("both.txt", "theirs\n");
  repo.write("base.txt", "other side\n");
  repo.commit_all("other");
  repo.git({"checkout", "--quiet", "main"});
  repo.write("both.txt", "ours\n");
  repo.write("base.txt", "main side\n");
  repo.commit_all("main");
  // The conflict makes the merge exit with a failure and leaves the three versions of each side in
  // the index, which the queries below read.
  EXPECT_FALSE(repo.run({"merge", "--quiet", "other"}).status.success());

  const std::string file = repo / "base.txt";
  // Stage 1 is the common ancestor, 2 the current branch and 3 the branch being merged.
  EXPECT_EQ(*git_show_stage(repo.path(), file, 1), std::optional<std::string>("base\n"));
  EXPECT_EQ(*git_show_stage(repo.path(), file, 2), std::optional<std::string>("main side\n"));
  EXPECT_EQ(*git_show_stage(repo.path(), file, 3), std::optional<std::string>("other side\n"));
  // Both branches added both.txt after they split, so it has no ancestor version.
  EXPECT_EQ(*git_show_stage(repo.path(), repo / "both.txt", 1), std::nullopt);
  EXPECT_EQ(*git_show_stage(repo.path(), repo / "both.txt", 2), std::optional<std::string>("ours\n"));
  test::TempDir outside;
  EXPECT_FALSE(git_show_stage(outside.path(), outside / "x", 1).has_value());
}

}  // namespace
}  // namespace zolt::git
