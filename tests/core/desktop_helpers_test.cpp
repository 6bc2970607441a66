#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/desktop_helpers.h"
#include "core/env_guard.h"
#include "core/run.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

// Writes a shell script and sets its execute bit, without which the search would pass over it.
std::string executable(const test::TempDir& dir, const std::string& name, const std::string& body = "exit 0\n") {
  const auto path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(FindProgram, FirstFolderWithAnExecutableFileWins) {
  test::TempDir dir;
  executable(dir, "a/tool");
  executable(dir, "b/tool");
  dir.write("c/tool", "not executable");
  dir.write("d/tool/keep", "a folder of that name");
  EXPECT_EQ(find_program("tool", {dir / "a", dir / "b"}), dir / "a/tool");
  // Passes over a file without the execute bit and a folder named like the program, then finds the
  // file in the third place.
  EXPECT_EQ(find_program("tool", {dir / "c", dir / "d", dir / "b"}), dir / "b/tool");
  EXPECT_EQ(find_program("tool", {}), std::nullopt);
  // An absolute path is checked as it stands and not looked up in the folders, yet an empty folder
  // list still gives no result.
  EXPECT_EQ(find_program(dir / "a/tool", {"/usr/bin"}), dir / "a/tool");
  EXPECT_EQ(find_program(dir / "d/tool", {"/usr/bin"}), std::nullopt);
  EXPECT_EQ(find_program(dir / "a/tool", {}), std::nullopt);
}

TEST(FindOnPath, EmptyAndRelativeEntriesAreNeverSearched) {
  test::TempDir dir;
  test::EnvGuard guard({"PATH"});
  executable(dir, "bin/tool");
  executable(dir, "cwd/tool");
  // Makes the working folder one that holds a matching program, so searching the empty entry or
  // "." would find the wrong file.
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
  ::setenv("PATH", (":.:" + (dir / "bin")).c_str(), 1);
  EXPECT_EQ(find_on_path("tool"), dir / "bin/tool");
  ::setenv("PATH", ":.", 1);
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
  ::unsetenv("PATH");
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
  // Moves out of the temporary folder before it is removed, so later tests do not run in a deleted
  // working folder.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(ShowMessageDialog, ZenityAnswerWinsAndKdialogIsTheFallback) {
  test::TempDir dir;
  test::EnvGuard guard({"PATH"});
  const std::string log = dir / "log";
  executable(dir, "z/zenity", "echo zenity \"$@\" >> " + log + "\nexit 1\n");
  executable(dir, "k/kdialog", "echo kdialog \"$@\" >> " + log + "\nexit 0\n");
  ::setenv("PATH", (dir / "z" + ":" + dir / "k").c_str(), 1);
  // zenity's exit status 1 means no, and that answer is final: kdialog is also on PATH but does
  // not appear in the log for this call.
  EXPECT_FALSE(show_message_dialog("Set it aside?", MessageKind::Question));
  ::setenv("PATH", (dir / "k").c_str(), 1);
  EXPECT_TRUE(show_message_dialog("Set it aside?", MessageKind::Question));
  // The script exits with 0 here as well, but an error message is no question, so the result is
  // false. With neither program on PATH a question also counts as no.
  EXPECT_FALSE(show_message_dialog("Broken.", MessageKind::Error));
  ::setenv("PATH", (dir / "none").c_str(), 1);
  EXPECT_FALSE(show_message_dialog("Nobody answers.", MessageKind::Question));
  EXPECT_EQ(test::file_text(log),
            "zenity --question --title=ZOLTMIRVA --default-cancel --no-markup --text Set it aside?\n"
            "kdialog --title ZOLTMIRVA --warningyesno Set it aside?\n"
            "kdialog --title ZOLTMIRVA --error Broken.\n");
}

TEST(RenderingWorkaround, SetOnlyWhenAbsentAndTheDriverPathExists) {
  test::TempDir dir;
  test::EnvGuard guard({"WEBKIT_DISABLE_DMABUF_RENDERER"});
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  apply_rendering_workaround((dir / "absent").c_str());
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  // The path check follows links, so a link to nothing counts as absent.
  ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
  apply_rendering_workaround((dir / "dangling").c_str());
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  apply_rendering_workaround(dir.path().c_str());
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
  // A variable that is already set keeps its value, even though the path exists.
  apply_rendering_workaround(dir.path().c_str());
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
}

// ZOLT_DATA_DIR is taken as it is, while XDG_DATA_HOME and then HOME get the application folder
// appended. The webview folder exists as an answer just for the first case; without the override
// it is nullopt.
TEST(DataDir, EnvironmentFirstThenTheApplicationFolder) {
  test::EnvGuard guard({"ZOLT_DATA_DIR", "XDG_DATA_HOME", "HOME"});
  ::setenv("ZOLT_DATA_DIR", "/tmp/zd", 1);
  EXPECT_EQ(resolve_data_dir(), "/tmp/zd");
  EXPECT_EQ(webview_data_dir(), "/tmp/zd/webview");
  ::unsetenv("ZOLT_DATA_DIR");
  EXPECT_EQ(webview_data_dir(), std::nullopt);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(resolve_data_dir(), "/home/u/.local/share/org.zoltmirva.Workbench");
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(resolve_data_dir(), "/xdg/org.zoltmirva.Workbench");
}

}  // namespace
}  // namespace zolt::core
