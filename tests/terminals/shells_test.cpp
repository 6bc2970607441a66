/*
 * Checks how a terminal's shell, arguments, title, program path and working folder are chosen, and
 * which environment variables may be read. Tests that depend on the environment change it through
 * a ScopedEnv, and those that need real files create them in a TempDir, so the results do not hang
 * on the machine's own settings.
 */
#include "terminals/shells.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"
#include "support/scoped_env.h"

namespace zolt::terminals {
namespace {

TEST(Shells, DefaultArgumentsAndTitlesFollowTheShellName) {
  struct Case {
    std::string shell;
    std::vector<std::string> args;
    std::string title;
  };
  // The title is the last part of the path without its final extension, so zsh-5.9 becomes zsh-5,
  // while the leading dot of .shell starts no extension. Paths with no file name, such as / and
  // /usr/.., are used whole. The PowerShell names match in either case but not by prefix:
  // pwsh-preview gets no argument.
  const std::vector<Case> cases = {
      {"/bin/bash", {}, "bash"},
      {"/opt/pwsh/pwsh", {"-NoLogo"}, "pwsh"},
      {"C:/x/PowerShell.EXE", {"-NoLogo"}, "PowerShell"},
      {"/usr/bin/pwsh-preview", {}, "pwsh-preview"},
      {"/usr/bin/zsh-5.9", {}, "zsh-5"},
      {"/home/u/.shell", {}, ".shell"},
      {"/", {}, "/"},
      {"/usr/..", {}, "/usr/.."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_shell_args(c.shell), c.args) << c.shell;
    EXPECT_EQ(terminal_title(std::nullopt, c.shell), c.title) << c.shell;
  }
}

TEST(Shells, TitlesAreCutTo120CharactersAndBlankOnesAreReplaced) {
  std::string long_title;
  for (int i = 0; i < 130; ++i) long_title += "\xC3\xA9";  // two bytes each
  // The limit counts characters and not bytes: 120 characters of two bytes each are 240 bytes of
  // the 260 given.
  EXPECT_EQ(terminal_title(long_title, "/bin/sh"), long_title.substr(0, 240));
  EXPECT_EQ(terminal_title(std::string("  a  "), "/bin/sh"), "  a  ");
  // The title ends in an ideographic space (U+3000), which counts as blank as well, so the shell's
  // name takes its place. A title with any visible character keeps its outer spaces.
  EXPECT_EQ(terminal_title(std::string("   \xE3\x80\x80"), "/bin/sh"), "sh");
  EXPECT_TRUE(is_blank("   "));
  EXPECT_FALSE(is_blank(" /bin/sh"));
}

TEST(Shells, DefaultShellComesFromShellEvenWhenEmpty) {
  zolt::test::ScopedEnv env;
  env.set("SHELL", "/opt/pwsh");
  EXPECT_EQ(default_shell(), "/opt/pwsh");
  // A variable that is set but empty is taken as it is; /bin/bash stands in only when it is unset
  // or, as with the byte 0xFF below, not valid UTF-8.
  env.set("SHELL", "");
  EXPECT_EQ(default_shell(), "");
  env.unset("SHELL");
  EXPECT_EQ(default_shell(), "/bin/bash");
  env.set("SHELL", "/bin/\xFF");
  EXPECT_EQ(default_shell(), "/bin/bash");
}

TEST(Shells, FindsProgramsOnPathInOrder) {
  zolt::test::ScopedEnv env;
  zolt::test::TempDir dir;
  dir.write("a/tool", "");
  dir.write("b/tool", "");
  // The missing folder comes first to show that the search goes on past it, and tool is in both a
  // and b, so the result proves the order.
  env.set("PATH", (dir / "missing" + ":" + dir / "a" + ":" + dir / "b").c_str());
  EXPECT_EQ(find_on_path("tool"), dir / "a/tool");
  EXPECT_EQ(find_on_path("other"), std::nullopt);
  env.unset("PATH");
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
}

TEST(Shells, WorkingFolderStaysInsideTheWorkspace) {
  zolt::test::ScopedEnv env;
  zolt::test::TempDir dir;
  dir.write("root/sub/file", "");
  dir.write("other/file", "");
  const std::vector<std::string> roots = {dir / "root"};
  EXPECT_EQ(resolve_working_dir(roots, std::nullopt), dir / "root");
  EXPECT_EQ(resolve_working_dir(roots, dir / "root/./sub"), dir / "root/sub");
  const auto outside = resolve_working_dir(roots, dir / "other");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().kind(), ErrorKind::OutsideWorkspace);
  // The path begins with the root's own text but leads out of it, so the .. has to be resolved
  // before the comparison.
  EXPECT_EQ(resolve_working_dir(roots, dir / "root/../other").error().kind(), ErrorKind::OutsideWorkspace);
  EXPECT_EQ(resolve_working_dir(roots, std::string("relative")).error().kind(), ErrorKind::InvalidInput);

  // With USERPROFILE unset, HOME is the only one of the two that can supply the folder. Without a
  // workspace the requested folder is not used.
  env.unset("USERPROFILE");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(resolve_working_dir(std::nullopt, dir / "other"), "/home/someone");
}

TEST(Shells, OnlyHarmlessVariablesAreReadable) {
  // Locale names are matched in full and not by the LC_ prefix, as the second list shows with
  // LC_ALL_EXTRA and the bare LC_.
  for (const char* name : {"HOME", "SHELL", "PATH", "USER", "LANG", "LC_ALL", "LC_CTYPE", "LC_TELEPHONE",
                           "LC_IDENTIFICATION", "TERM", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR",
                           "XDG_DOWNLOAD_DIR", "XDG_VIDEOS_DIR", "DISPLAY", "WAYLAND_DISPLAY"}) {
    EXPECT_TRUE(env_var_readable(name)) << name;
  }
  // Names that only look like locale or folder variables are not on the list.
  for (const char* name : {"GITHUB_TOKEN", "OPENAI_API_KEY", "ZOLT_HOOK_TOKEN", "XDG_SESSION_COOKIE", "AWS_SECRET",
                           "LC_SECRET_TOKEN", "LC_", "lc_all", "XDG_SECRET_DIR", "XDG_TOKEN_HOME", "XDG_KEY_DIRS",
                           "LC_ALL_EXTRA"}) {
    EXPECT_FALSE(env_var_readable(name)) << name;
  }
}

}  // namespace
}  // namespace zolt::terminals
