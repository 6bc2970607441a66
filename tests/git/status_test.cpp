/*
 * Checks how git's NUL-separated status records become a GitStatus, how that value prints as JSON,
 * and what real repositories yield. The parser tests pass hand-made records and a made-up root
 * "/r", so they need no repository; the read_git_status tests build throwaway ones. Relative paths
 * come out joined to the top level, which is why expected paths start with "/r" or with the
 * canonical temporary folder.
 */
#include "git/status.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/git_repo.h"

namespace zolt::git {
namespace {

using test::GitRepo;

// Hands back a pointer into status.files, or nullptr when no entry has that exact absolute path.
// The pointer is good only while status lives and its list is unchanged.
const StatusFile* find_file(const GitStatus& status, const std::string& path) {
  for (const auto& file : status.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string records(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) {
    out.append(part);
    out.push_back('\0');
  }
  return out;
}

// Feeds header records alone, in odd orders and forms. A later branch.head replaces an earlier
// one, a count that is not a number or does not fit 32 bits stays 0, extra signs are tolerated
// ("++4 -+2" gives 4 and 2), unknown headers are passed over, and branch.upstream without a value
// gives an empty string, not nullopt.
TEST(ParseStatusOutput, Headers) {
  const struct {
    std::string output;
    std::optional<std::string> branch, head, upstream;
    bool detached;
    std::uint32_t ahead, behind;
  } cases[] = {
      {records({"# branch.oid (initial)", "# branch.head main"}), "main", std::nullopt, std::nullopt, false, 0, 0},
      {records({"# branch.oid abc", "# branch.head (detached)"}), std::nullopt, "abc", std::nullopt, true, 0, 0},
      {records({"# branch.oid abc", "# branch.head dev", "# branch.upstream origin/dev", "# branch.ab +3 -1"}), "dev",
       "abc", "origin/dev", false, 3, 1},
      {records({"# branch.ab +x -99999999999", "# branch.head a", "# branch.head b"}), "b", std::nullopt,
       std::nullopt, false, 0, 0},
      {records({"# branch.ab ++4 -+2", "# stash 3", "#nope", "# branch.upstream"}), std::nullopt, std::nullopt, "",
       false, 4, 2},
  };
  for (const auto& c : cases) {
    GitStatus status;
    parse_status_output(c.output, "/r", status);
    EXPECT_EQ(status.branch, c.branch);
    EXPECT_EQ(status.headOid, c.head);
    EXPECT_EQ(status.upstream, c.upstream);
    EXPECT_EQ(status.detached, c.detached);
    EXPECT_EQ(status.ahead, c.ahead);
    EXPECT_EQ(status.behind, c.behind);
    EXPECT_TRUE(status.files.empty());
  }
}

// Eight records give six files: "old name" belongs to the rename before it, and the "!" record is
// dropped.
TEST(ParseStatusOutput, EntryRecords) {
  GitStatus status;
  parse_status_output(records({"1 .M N... 100644 100644 100644 aaa aaa dir/with  two blanks.txt",
                               "2 R. N... 100644 100644 100644 aaa aaa R100 new name", "old name",
                               "u UU N... 100644 100644 100644 100644 a b c conflict.txt",
                               "? untracked file", "! ignored", "1 M. N... 100644 100644 100644 aaa aaa /abs",
                               "2 R. N... 100644 100644 100644 aaa aaa R100 last"}),
                      "/r", status);
  ASSERT_EQ(status.files.size(), 6u);
  // The path is the whole rest of the record, so its double blank survives.
  EXPECT_EQ(status.files[0], (StatusFile{"/r/dir/with  two blanks.txt", std::nullopt, '.', 'M', false, false}));
  // A rename's old path arrives as the record after it and gets the same root prefix.
  EXPECT_EQ(status.files[1], (StatusFile{"/r/new name", "/r/old name", 'R', '.', false, false}));
  EXPECT_EQ(status.files[2], (StatusFile{"/r/conflict.txt", std::nullopt, 'U', 'U', false, true}));
  EXPECT_EQ(status.files[3], (StatusFile{"/r/untracked file", std::nullopt, '.', '?', true, false}));
  // An absolute path is kept as it is and not joined to "/r".
  EXPECT_EQ(status.files[4].path, "/abs");
  // The input ends where the old path would follow; the file is still listed, with no origPath.
  EXPECT_EQ(status.files[5], (StatusFile{"/r/last", std::nullopt, 'R', '.', false, false}));
}

// Compares the dumped text, since comparing parsed objects could hide a changed key order.
// Optional values that were not set print as null.
TEST(StatusJson, KeysInOrder) {
  GitStatus status;
  status.repoRoot = "/r";
  status.files.push_back(StatusFile{"/r/a", std::nullopt, 'A', '.', false, false});
  EXPECT_EQ(git_status_json(status).dump(),
            R"({"repoRoot":"/r","branch":null,"detached":false,"headOid":null,"upstream":null,"ahead":0,"behind":0,)"
            R"("files":[{"path":"/r/a","origPath":null,"index":"A","worktree":".","untracked":false,"conflicted":false}]})");
}

// No repository is a success, not an error, so repoRoot is what tells the two cases apart.
TEST(ReadGitStatus, OutsideAnyRepositoryIsTheEmptyStatus) {
  test::TempDir dir;
  const auto status = read_git_status(dir.path());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->repoRoot, std::nullopt);
  EXPECT_TRUE(status->files.empty());
}

// Before the first commit the branch has a name but there is no commit id. The staged file is
// expected ahead of the untracked one.
TEST(ReadGitStatus, RepositoryWithoutCommits) {
  GitRepo repo;
  repo.write("added.txt", "a\n");
  repo.write("other.txt", "b\n");
  repo.git({"add", "added.txt"});
  const auto status = read_git_status(repo.path());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->repoRoot, std::filesystem::canonical(repo.path()).string());
  EXPECT_EQ(status->branch, std::optional<std::string>("main"));
  EXPECT_EQ(status->headOid, std::nullopt);
  EXPECT_FALSE(status->detached);
  ASSERT_EQ(status->files.size(), 2u);
  EXPECT_EQ(status->files[0].index, 'A');
  EXPECT_TRUE(status->files[1].untracked);
}

TEST(ReadGitStatus, RenamesUntrackedFoldersIgnoredAndHardNames) {
  GitRepo repo;
  const std::string top = std::filesystem::canonical(repo.path()).string();
  repo.write("move-me.txt", "content that stays the same\n");
  repo.write("both.txt", "one\n");
  repo.write(".gitignore", "*.log\n");
  const std::string head = repo.commit_all("first");
  repo.git({"mv", "move-me.txt", "moved.txt"});
  // Stage "two", then write "three": the index differs from HEAD and the file differs from the
  // index, which gives 'M' in both columns.
  repo.write("both.txt", "two\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "three\n");
  repo.write("new/deep/inside.txt", "x");
  repo.write("skip.log", "ignored");
  const std::vector<std::string> hard = {"with space.txt", "line\nfeed.txt", "caf\xE9.txt", "back\\slash.txt",
                                         "-n", "\xC3\xBC" "ber.txt"};
  for (const auto& name : hard) repo.write(name, "x");

  const auto status = read_git_status(repo / "new");
  ASSERT_TRUE(status.has_value()) << app_error_message(status.error());
  EXPECT_EQ(status->headOid, std::optional<std::string>(head));
  EXPECT_EQ(status->upstream, std::nullopt);
  EXPECT_EQ(status->ahead, 0u);

  const StatusFile* moved = find_file(*status, top + "/moved.txt");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->index, 'R');
  EXPECT_EQ(moved->origPath, std::optional<std::string>(top + "/move-me.txt"));
  EXPECT_EQ(find_file(*status, top + "/move-me.txt"), nullptr);
  const StatusFile* both = find_file(*status, top + "/both.txt");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->index, 'M');
  EXPECT_EQ(both->worktree, 'M');
  EXPECT_NE(find_file(*status, top + "/new/deep/inside.txt"), nullptr);
  EXPECT_EQ(find_file(*status, top + "/skip.log"), nullptr);
  // Same names as above except the lone byte E9, which comes back as U+FFFD, encoded as EF BF BD.
  for (const auto& name : {"with space.txt", "line\nfeed.txt", "caf\xEF\xBF\xBD.txt", "back\\slash.txt", "-n",
                           "\xC3\xBC" "ber.txt"}) {
    const StatusFile* file = find_file(*status, top + "/" + name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_TRUE(file->untracked);
    EXPECT_EQ(file->worktree, '?');
  }
  // Three plus six makes nine: moved.txt, both.txt and new/deep/inside.txt, then the hard names.
  // An extra entry, such as the ignored file or the folder new/, would fail here.
  EXPECT_EQ(status->files.size(), 3u + hard.size());
}

TEST(ReadGitStatus, DetachedAheadBehindAndConflicts) {
  GitRepo origin;
  origin.write("f.txt", "base\n");
  origin.commit_all("base");
  test::TempDir dir;
  const std::string clone_path = dir / "clone";
  origin.git({"clone", "--quiet", origin.path(), clone_path});
  GitRepo clone(clone_path);
  for (int i = 0; i < 2; ++i) {
    origin.write("f.txt", "origin " + std::to_string(i) + "\n");
    origin.commit_all("origin");
  }
  // Behind is counted against the clone's own copy of origin/main, so without this fetch origin's
  // two commits would not show.
  clone.git({"fetch", "--quiet"});
  for (int i = 0; i < 3; ++i) {
    clone.write("f.txt", "clone " + std::to_string(i) + "\n");
    clone.commit_all("clone");
  }
  auto status = read_git_status(clone.path());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->upstream, std::optional<std::string>("origin/main"));
  EXPECT_EQ(status->ahead, 3u);
  EXPECT_EQ(status->behind, 2u);

  // Both sides rewrote the same line of f.txt, so the merge must fail; run gives the exit status
  // to check.
  EXPECT_FALSE(clone.run({"merge", "--quiet", "origin/main"}).status.success());
  status = read_git_status(clone.path());
  ASSERT_EQ(status->files.size(), 1u);
  EXPECT_TRUE(status->files[0].conflicted);
  EXPECT_FALSE(status->files[0].untracked);
  EXPECT_EQ(status->files[0].index, 'U');
  EXPECT_EQ(status->files[0].worktree, 'U');

  clone.git({"merge", "--abort"});
  clone.git({"checkout", "--quiet", "--detach", "HEAD~1"});
  status = read_git_status(clone.path());
  EXPECT_TRUE(status->detached);
  EXPECT_EQ(status->branch, std::nullopt);
  EXPECT_TRUE(status->headOid.has_value());
}

// A nested repository is not a submodule: the outer status lists it as an untracked folder's files
// are not read; only its own status reads its files.
TEST(ReadGitStatus, NestedRepositoryIsReadOnItsOwn) {
  GitRepo outer;
  outer.write("top.txt", "x");
  outer.commit_all("outer");
  GitRepo inner(outer / "inner");
  inner.write("in.txt", "y");
  const auto inner_status = read_git_status(outer / "inner");
  ASSERT_TRUE(inner_status.has_value());
  EXPECT_EQ(inner_status->repoRoot, std::filesystem::canonical(outer / "inner").string());
  ASSERT_EQ(inner_status->files.size(), 1u);
  const auto outer_status = read_git_status(outer.path());
  ASSERT_TRUE(outer_status.has_value());
  for (const auto& file : outer_status->files) EXPECT_EQ(file.path.find("in.txt"), std::string::npos);
}

}  // namespace
}  // namespace zolt::git
