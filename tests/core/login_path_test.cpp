/*
 * Exercises how PATH is taken over from the user's login shell. The merging, marker and
 * shell-choice helpers are checked on literal strings. capture_login_path is then run against
 * small scripts that play the shell named by SHELL, and its result is read back from this
 * process's own PATH. A run therefore changes the environment of the whole test process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/time.h"
#include "core/login_path.h"
#include "core/env_guard.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

TEST(MergePathLists, CapturedFirstWithoutEmptyOrRepeatedEntries) {
  // The first occurrence keeps its place: /a and /b come from the captured list, its empty entry
  // and second /a are dropped, and only /c is new in the other list.
  EXPECT_EQ(merge_path_lists("/a::/b:/a", "/b:/c"), "/a:/b:/c");
  EXPECT_EQ(merge_path_lists("/a", ""), "/a");
  EXPECT_EQ(merge_path_lists("/a/", "/a:/a/"), "/a/:/a");  // no normalisation
  EXPECT_EQ(merge_path_lists(":", ":"), "");
}

TEST(PathBetweenMarkers, OnlyTheTextBetweenTheMarkersCounts) {
  EXPECT_EQ(path_between_markers("hello\n__ZOLT_PATH_START__/x:/y__ZOLT_PATH_END__bye"), "/x:/y");
  EXPECT_EQ(path_between_markers("__ZOLT_PATH_START__ \t/x\n__ZOLT_PATH_END__"), "/x");
  // Trimming covers Unicode blanks too, here U+00A0 and U+3000, not just ASCII spaces, tabs and
  // newlines.
  EXPECT_EQ(path_between_markers("__ZOLT_PATH_START__\u00a0/x\u3000__ZOLT_PATH_END__"), "/x");
  EXPECT_EQ(path_between_markers("__ZOLT_PATH_START__/x"), std::nullopt);
  // Both markers are present but in the wrong order, so there is no text between them.
  EXPECT_EQ(path_between_markers("__ZOLT_PATH_END____ZOLT_PATH_START__/x"), std::nullopt);
  EXPECT_EQ(path_between_markers("__ZOLT_PATH_START__  \n__ZOLT_PATH_END__"), std::nullopt);
  EXPECT_EQ(path_between_markers(""), std::nullopt);
}

TEST(LoginShellProgram, UsableOnlyWhenAbsolute) {
  EXPECT_EQ(login_shell_program(nullptr), "/bin/sh");
  EXPECT_EQ(login_shell_program(""), "/bin/sh");
  EXPECT_EQ(login_shell_program("zsh"), "/bin/sh");
  EXPECT_EQ(login_shell_program("\xff/bin/zsh"), "/bin/sh");
  EXPECT_EQ(login_shell_program("/usr/bin/zsh"), "/usr/bin/zsh");
}

class CaptureLoginPath : public ::testing::Test {
 protected:
  std::string fake_shell(const std::string& body) {
    // The kernel starts the file through its #! line, which needs the execute bit set below.
    const auto path = m_dir.write("shell", "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  test::TempDir m_dir;
  test::EnvGuard m_env{{"PATH", "SHELL"}};
};

TEST_F(CaptureLoginPath, PutsTheShellsEntriesFirstEvenAfterAFailingExit) {
  ::setenv("SHELL", fake_shell("echo greeting\nprintf '__ZOLT_PATH_START__/opt/tools:/usr/bin__ZOLT_PATH_END__'\n"
                               "[ \"$1 $2 $3\" = '-i -l -c' ] || exit 0\nexit 3\n")
                        .c_str(),
           1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  capture_login_path();
  // The greeting outside the markers is dropped, /usr/bin stands in both lists and appears once,
  // and exit code 3 does not void the captured text.
  EXPECT_STREQ(std::getenv("PATH"), "/opt/tools:/usr/bin:/bin");
}

TEST_F(CaptureLoginPath, MissingShellOrMissingMarkersChangeNothing) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("SHELL", (m_dir / "absent").c_str(), 1);
  capture_login_path();
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
  ::setenv("SHELL", fake_shell("printf '__ZOLT_PATH_START__/opt/x'\n").c_str(), 1);
  capture_login_path();
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
}

TEST_F(CaptureLoginPath, AShellThatHangsIsKilledAtTheLimit) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("SHELL", fake_shell("printf '__ZOLT_PATH_START__/late__ZOLT_PATH_END__'\nexec sleep 60\n").c_str(), 1);
  const auto started = base::monotonic_ms();
  // The script prints a complete marker pair before it hangs, yet /late must not reach PATH. The
  // 5000 ms bound leaves room for a slow machine but stays far below the 60 s sleep.
  capture_login_path({std::chrono::milliseconds(20), std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
  EXPECT_LT(base::monotonic_ms() - started, 5000);
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
}

}  // namespace
}  // namespace zolt::core
