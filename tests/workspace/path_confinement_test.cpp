/*
 * Checks how a requested path is turned into one that lies inside the workspace roots, or is
 * refused. normalize_path works on the text alone, resolve_in_workspace follows links to an
 * existing target, and resolve_entry_in_workspace resolves the parent but leaves a final link as
 * it is. resolve_working_dir builds on the same confinement and has fallbacks for when no
 * workspace is open. The tests use real folders and links, and compare the error's kind and often
 * its text, since both reach the caller.
 */
#include "workspace/path_confinement.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/app_state.h"
#include "support/temp_dir.h"

namespace zolt::workspace {
namespace {

using test::TempDir;

// The temporary folder may itself be reached through a link, so expected values are made canonical
// before they are compared with resolved paths. The path must exist, or canonical throws.
std::string real(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST(NormalizePath, TableOfForms) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In the last row the two ".." cancel b and then a, "." adds nothing, and c and d remain: /c/d.
  for (const Case& c : std::vector<Case>{{"/a/./b//c/", "/a/b/c"},
                                         {"/", "/"},
                                         {"//", "/"},
                                         {"/a/b/..", "/a"},
                                         {"/a/../b", "/b"},
                                         {"/a/..", "/"},
                                         {"/a/b/../../c/./d", "/c/d"}}) {
    auto got = normalize_path(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

TEST(NormalizePath, RefusesMalformedRelativeAndEscaping) {
  struct Case {
    std::string in;
    std::string message;
  };
  // The explicit length 4 keeps the zero byte in the string; built from the bare literal it would
  // end at "/a", a valid path. In the last row the first ".." returns to the root and the second
  // would climb above it, whereas "/a/.." alone is accepted.
  for (const Case& c : std::vector<Case>{{"", "invalid input: empty or malformed path"},
                                         {std::string("/a\0b", 4), "invalid input: empty or malformed path"},
                                         {"a/b", "invalid input: path must be absolute: a/b"},
                                         {"./a", "invalid input: path must be absolute: ./a"},
                                         {"/..", "invalid input: path escapes its root: /.."},
                                         {"/a/../..", "invalid input: path escapes its root: /a/../.."}}) {
    auto got = normalize_path(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(app_error_message(got.error()), c.message);
  }
}

// Builds a root named a beside a folder named ab, which is left out of the roots. Each test starts
// with that one root in canonical form and may add more.
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    root = real(dir.path()) + "/a";
    std::filesystem::create_directories(root + "/sub");
    std::filesystem::create_directories(real(dir.path()) + "/ab");
    dir.write("a/sub/f.txt", "x");
    dir.write("ab/x", "y");
    roots = {root};
  }
  TempDir dir;
  std::string root;
  std::vector<std::string> roots;
};

TEST_F(Confinement, InsidePathsAnswerCanonicalForm) {
  EXPECT_EQ(resolve_in_workspace(roots, root).value(), root);
  EXPECT_EQ(resolve_in_workspace(roots, root + "/sub/./f.txt").value(), root + "/sub/f.txt");
  EXPECT_EQ(resolve_in_workspace(roots, root + "//sub/../sub/f.txt").value(), root + "/sub/f.txt");
}

TEST_F(Confinement, SiblingWithSharedPrefixIsOutside) {
  // The sibling's path begins with the same characters as the root, so a plain prefix comparison
  // would let it in; the match has to end at a component boundary.
  const std::string sibling = real(dir.path()) + "/ab/x";
  auto got = resolve_in_workspace(roots, sibling);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::OutsideWorkspace);
  EXPECT_EQ(got.error().text(), sibling);
  // The refusal quotes the path as the caller spelled it, with the dots still in place.
  const std::string dotted = root + "/../ab/x";
  got = resolve_in_workspace(roots, dotted);
  ASSERT_FALSE(got);
  EXPECT_EQ(app_error_message(got.error()), "path is outside the open workspace: " + dotted);
}

TEST_F(Confinement, MissingInsideIsNotFoundButMissingOutsideIsOutside) {
  // The folder nope does not exist, but "nope/.." is removed from the text before the disk is
  // asked, so the error names the normalized path.
  auto inside = resolve_in_workspace(roots, root + "/nope/../missing/x");
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(inside.error().text(), root + "/missing/x");
  // Answering NotFound here would tell a caller which files exist outside the workspace.
  auto outside = resolve_in_workspace(roots, "/definitely/not/here");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind(), ErrorKind::OutsideWorkspace);
  EXPECT_EQ(outside.error().text(), "/definitely/not/here");
}

TEST_F(Confinement, FileAsFolderIsIo) {
  // Going through a regular file fails with "not a directory" rather than "no such file", hence
  // Io. The rfind at position 0 is a starts-with test that leaves the system's wording open.
  auto got = resolve_in_workspace(roots, root + "/sub/f.txt/deeper");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Io);
  EXPECT_EQ(got.error().text().rfind(root + "/sub/f.txt/deeper: ", 0), 0u) << got.error().text();
}

TEST_F(Confinement, LinksAreJudgedByWhereTheyLead) {
  // The links cover four cases: out leaves the root, into lies outside but leads back in, dangling
  // has no target, and loop points at itself.
  ASSERT_EQ(::symlink("/etc/hosts", (root + "/out").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/sub").c_str(), (real(dir.path()) + "/into").c_str()), 0);
  ASSERT_EQ(::symlink("nothing-here", (root + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (root + "/loop").c_str()), 0);

  EXPECT_EQ(resolve_in_workspace(roots, root + "/out").error().kind(), ErrorKind::OutsideWorkspace);
  // The spelled path is outside the root, but its target is inside, so the canonical target is the
  // answer.
  EXPECT_EQ(resolve_in_workspace(roots, real(dir.path()) + "/into/f.txt").value(), root + "/sub/f.txt");
  EXPECT_EQ(resolve_in_workspace(roots, root + "/dangling").error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(resolve_in_workspace(roots, root + "/loop").error().kind(), ErrorKind::Io);

  // The entry form acts on the link itself, wherever it points.
  EXPECT_EQ(resolve_entry_in_workspace(roots, root + "/out").value(), root + "/out");
  EXPECT_EQ(resolve_entry_in_workspace(roots, root + "/dangling").value(), root + "/dangling");
  EXPECT_EQ(resolve_entry_in_workspace(roots, root + "/loop").value(), root + "/loop");
  // A link whose own folder is outside is refused even when it points inside.
  EXPECT_EQ(resolve_entry_in_workspace(roots, real(dir.path()) + "/into").error().kind(),
            ErrorKind::OutsideWorkspace);
}

TEST_F(Confinement, EntryFormOnPlainEntriesAndMissingParent) {
  EXPECT_EQ(resolve_entry_in_workspace(roots, root + "/sub/f.txt").value(), root + "/sub/f.txt");
  EXPECT_EQ(resolve_entry_in_workspace(roots, root + "/sub").value(), root + "/sub");
  // The parent is resolved first, so a missing parent is what the error names, not the file below
  // it.
  auto got = resolve_entry_in_workspace(roots, root + "/gone/f.txt");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(got.error().text(), root + "/gone");
  // Here the parent exists and only the entry is missing, so the full path is named.
  got = resolve_entry_in_workspace(roots, root + "/sub/none");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(got.error().text(), root + "/sub/none");
}

TEST_F(Confinement, SecondRootAndCaseSensitivity) {
  const std::string second = real(dir.path()) + "/ab";
  roots.push_back(second);
  EXPECT_EQ(resolve_in_workspace(roots, second + "/x").value(), second + "/x");
  // The folders a and A must count as different, which needs a case-sensitive file system under
  // the temporary folder.
  std::filesystem::create_directories(real(dir.path()) + "/A");
  dir.write("A/x", "z");
  EXPECT_EQ(resolve_in_workspace({real(dir.path()) + "/A"}, root + "/sub").error().kind(),
            ErrorKind::OutsideWorkspace);
}

// A folder that may not be searched: the failure is Io with the system's text, not NotFound. Root may
// search everything, so the check runs in a child that has given up its privileges.
TEST_F(Confinement, UnsearchableFolderIsIo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  ::chmod(dir.path().c_str(), 0755);
  // Mode 0700 shuts out the other user at sub, while the temporary folder is opened to 0755 so
  // that the failure does not come earlier on the path.
  ASSERT_EQ(::chmod((root + "/sub").c_str(), 0700), 0);
  const pid_t pid = ::fork();
  // The child leaves through _exit, so it neither runs the rest of the test program nor destroys
  // the temporary folder its parent still uses.
  if (pid == 0) {
    // Groups go before the user id, because giving up root first would take away the right to
    // change them. Exit code 100 sets a failed drop apart from a wrong answer, which is 1.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    auto got = resolve_in_workspace(roots, root + "/sub/f.txt");
    const bool io = !got && got.error().kind() == ErrorKind::Io &&
                    got.error().text().rfind(root + "/sub/f.txt: Permission denied", 0) == 0;
    ::_exit(io ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod((root + "/sub").c_str(), 0755);
  // A child ended by a signal fails here too, not only one with a nonzero exit code.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Remembers an environment variable and puts it back at the end of the scope. It keeps only the
// pointer to the name, so the name must outlive the guard, as a string literal does.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : m_name(name) {
    if (const char* v = std::getenv(name)) m_old = v;
  }
  ~EnvGuard() {
    // An empty optional means the variable was not set, which differs from set but empty, so it is
    // removed again rather than set to "".
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST_F(Confinement, WorkingDirFollowsWorkspaceOrHome) {
  // The guards come before the first change, so later tests in the same process get the original
  // values back.
  EnvGuard a("USERPROFILE"), b("HOME"), c("TMPDIR");
  AppState state;
  ::unsetenv("USERPROFILE");
  ::setenv("HOME", "/home/someone", 1);
  // With no workspace open the requested folder is ignored and the home folder is used.
  EXPECT_EQ(resolve_working_dir(state, std::string("/anything")).value(), "/home/someone");
  ::unsetenv("HOME");
  ::unsetenv("TMPDIR");
  // With the home variables and TMPDIR all unset, /tmp is the last resort.
  EXPECT_EQ(resolve_working_dir(state, std::nullopt).value(), "/tmp");

  // Once a workspace is open, its root is the default, and a requested folder must exist.
  state.workspace = roots;
  EXPECT_EQ(resolve_working_dir(state, std::nullopt).value(), root);
  EXPECT_EQ(resolve_working_dir(state, root + "/sub").value(), root + "/sub");
  EXPECT_EQ(resolve_working_dir(state, root + "/missing").error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace zolt::workspace
