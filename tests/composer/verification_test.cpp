/*
 * Runs real shell commands through run_shell_command and checks the record that comes back: exit
 * code, flags, times and the joined output of both streams. The timing tests start sleepers that
 * outlive their shell and then look up their process ids through a pid file, so they need a
 * working /bin/sh environment with `timeout` and `sleep`. Each test works in its own temporary
 * folder. The last tests check the JSON form of a record and the order of the callbacks around a
 * child's life.
 */
#include "composer/verification.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "base/time.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::composer {
namespace {

TEST(ShellRunner, ExitCodesAndOutput) {
  zolt::test::TempDir dir;
  // The blanks and the newline around the command must not disturb it, and text from both streams
  // has to land in the one output string.
  const auto three = run_shell_command("  echo out; echo err >&2; exit 3  \n", dir.path(), 10);
  EXPECT_EQ(three.exitCode, 3);
  EXPECT_FALSE(three.passed);
  EXPECT_FALSE(three.timedOut);
  EXPECT_NE(three.output.find("out\n"), std::string::npos);
  EXPECT_NE(three.output.find("err\n"), std::string::npos);
  const auto quiet = run_shell_command("true", dir.path(), 10);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(quiet.passed);
  EXPECT_EQ(quiet.output, "");
  EXPECT_GT(quiet.startedMs, 0u);
  // A carriage return is dropped when a newline follows and kept otherwise: the bytes a CR LF b CR
  // come back as a LF b CR.
  const auto crlf = run_shell_command("printf 'a\\r\\nb\\r' >&2", dir.path(), 10);
  EXPECT_EQ(crlf.output, "a\nb\r");
  const auto here = run_shell_command("pwd", dir.path(), 10);
  EXPECT_EQ(here.output, dir.path() + "\n");
  // The shell itself starts and reports 127 for an unknown program, so this is an ordinary failed
  // run with an exit code, unlike a folder that does not exist.
  const auto missing = run_shell_command("no-such-program-zolt", dir.path(), 10);
  EXPECT_EQ(missing.exitCode, 127);
}

TEST(ShellRunner, KeepsOnlyTheEndOfLongOutput) {
  zolt::test::TempDir dir;
  // Each late line is 14 bytes, since é takes two in UTF-8, so the cut at the front can fall
  // inside a character.
  const auto run =
      run_shell_command("i=0; while [ $i -lt 100000 ]; do echo \"line $i é\"; i=$((i+1)); done", dir.path(), 60);
  EXPECT_TRUE(run.passed);
  EXPECT_LE(run.output.size(), kOutputKeep);
  // A cut inside a UTF-8 character may cost up to three more bytes to reach the next one, hence
  // the margin of 4.
  EXPECT_GT(run.output.size(), kOutputKeep - 4);
  // UTF-8 continuation bytes have the top bits 10. For é (C3 A9), a cut between the bytes would
  // leave A9 in front, and A9 & C0 is 80, which fails here.
  EXPECT_NE(static_cast<unsigned char>(run.output.front()) & 0xC0, 0x80) << "starts at a character";
  EXPECT_TRUE(run.output.ends_with("line 99999 é\n"));
  std::string buffer;
  for (int i = 0; i < 10; ++i) append_bounded(buffer, std::string(8192, 'x'));
  EXPECT_LE(buffer.size(), kOutputTrimAt);
}

// With a limit of one second the run has to end between 1000 and 8000 ms, far short of the
// sleepers, with no exit code at all. In the second command `exec` keeps the process id that `echo
// $$` wrote, so the file names the sleep itself.
TEST(ShellRunner, KillsTheWholeGroupAtTheLimit) {
  zolt::test::TempDir dir;
  const std::string pid_file = dir / "child.pid";
  // A background sleeper in the shell's group, and one under coreutils `timeout`, in a group of its own.
  for (const std::string& command : {"sleep 30 & echo $! > " + pid_file + "; wait",
                                    "timeout 100 sh -c 'echo $$ > " + pid_file + "; exec sleep 1236'"}) {
    ::unlink(pid_file.c_str());
    const auto run = run_shell_command(command, dir.path(), 1);
    EXPECT_TRUE(run.timedOut) << command;
    EXPECT_FALSE(run.exitCode) << command;
    EXPECT_FALSE(run.passed) << command;
    EXPECT_GE(run.durationMs, 1000u) << command;
    EXPECT_LT(run.durationMs, 8000u) << command;
    const pid_t child = zolt::test::pid_from_file(pid_file);
    // Stops here if no usable id was written, because the wait below would then watch something
    // other than the sleeper.
    ASSERT_GT(child, 1) << command;
    // The sleeper died with the command (it may linger as a zombie of init for a moment).
    EXPECT_TRUE(zolt::test::ends_within(child, std::chrono::seconds(5))) << command;
  }
}

// A command that ends while what it started under `timeout` still holds its output: that is ended
// too, though the shell above it is gone.
TEST(ShellRunner, AnOrphanedGroupHoldingTheOutputEndsAfterTheGrace) {
  // The shell ends after about a second with status 0, but the sleeper inherited its output, so
  // end of file does not come. The run still passes after the 300 ms grace, and the sleeper is
  // ended. The `sleep 1` also leaves time for the pid file to be written.
  zolt::test::TempDir dir;
  const std::string pid_file = dir / "child.pid";
  ShellRunOptions options;
  options.pipe_grace_ms = 300;
  const auto run = run_shell_command(
      "timeout 100 sh -c 'echo $$ > " + pid_file + "; exec sleep 1237' & sleep 1; echo done", dir.path(), 20, options);
  EXPECT_TRUE(run.passed);
  EXPECT_EQ(run.output, "done\n");
  const pid_t child = zolt::test::pid_from_file(pid_file);
  ASSERT_GT(child, 1);
  EXPECT_TRUE(zolt::test::ends_within(child, std::chrono::seconds(5)));
}

TEST(ShellRunner, ABackgroundProcessHoldingTheOutputDoesNotHangIt) {
  zolt::test::TempDir dir;
  ShellRunOptions options;
  options.pipe_grace_ms = 300;
  const std::int64_t start = base::monotonic_ms();
  const auto run = run_shell_command("echo started; sleep 30 & echo done", dir.path(), 20, options);
  // Both the sleeper's 30 seconds and the limit of 20 lie well above 5000 ms, so neither of them
  // can be what ended the run.
  EXPECT_LT(base::monotonic_ms() - start, 5000);
  EXPECT_TRUE(run.passed);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "started\ndone\n");
}

TEST(ShellRunner, TheProgramsOwnVariablesAreNotPassed) {
  zolt::test::TempDir dir;
  ::setenv("ZOLT_TEST_SECRET", "hunter2", 1);
  ::setenv("ZOLTISH_KEPT", "yes", 1);
  // The second variable shares its first four letters with the first but lacks the underscore
  // after them, so a filter on the shorter prefix would wrongly drop it.
  const auto run = run_shell_command("env", dir.path(), 10);
  ::unsetenv("ZOLT_TEST_SECRET");
  ::unsetenv("ZOLTISH_KEPT");
  EXPECT_EQ(run.output.find("hunter2"), std::string::npos);
  EXPECT_NE(run.output.find("ZOLTISH_KEPT=yes"), std::string::npos);
  EXPECT_NE(run.output.find("PATH="), std::string::npos);
}

// Here no shell ever ran, so there is no exit code, the duration is zero and the reason takes the
// place of the output.
TEST(ShellRunner, AMissingFolderCannotStart) {
  zolt::test::TempDir dir;
  const auto run = run_shell_command("true", dir / "gone", 10);
  EXPECT_FALSE(run.passed);
  EXPECT_FALSE(run.exitCode);
  EXPECT_EQ(run.durationMs, 0u);
  EXPECT_TRUE(run.output.starts_with("could not start: ")) << run.output;
}

TEST(ShellRunner, RecordJson) {
  Verification v{5, 6, std::nullopt, true, false, "o"};
  // Compares the whole text, so key order counts too, and a missing exit code must be written as
  // null rather than left out.
  EXPECT_EQ(verification_to_json(v).dump(),
            R"({"startedMs":5,"durationMs":6,"exitCode":null,"timedOut":true,"passed":false,"output":"o"})");
  pid_t seen = 0;
  zolt::test::TempDir dir;
  ShellRunOptions options;
  options.on_started = [&](pid_t pid) { seen = pid; };
  run_shell_command("true", dir.path(), 10, options);
  EXPECT_GT(seen, 1);
}

// The ending callback runs while the child is still a zombie: its id cannot have been taken by another
// process yet, so a record cleared there never leads to a signal for a stranger.
TEST(ShellRunner, EndingCallbackRunsBeforeTheChildIsReaped) {
  zolt::test::TempDir dir;
  // Covers both ways to an end: a command that exits by itself and one that is stopped at its
  // limit.
  for (const auto& [command, limit] : {std::pair{std::string("exit 4"), 10}, std::pair{std::string("sleep 30"), 1}}) {
    pid_t pid = 0;
    int endings = 0;
    bool zombie_at_ending = false;
    ShellRunOptions options;
    options.on_started = [&](pid_t started) { pid = started; };
    options.on_ending = [&] {
      ++endings;
      // Signal 0 delivers nothing and just tests whether the id exists, which still holds for a
      // zombie. After the run the same call has to fail, because the child was reaped.
      zombie_at_ending = ::kill(pid, 0) == 0;
    };
    const auto run = run_shell_command(command, dir.path(), limit, options);
    EXPECT_EQ(endings, 1) << command;
    EXPECT_TRUE(zombie_at_ending) << command;
    EXPECT_NE(::kill(pid, 0), 0) << command << ": reaped once the runner answers";
    EXPECT_EQ(run.timedOut, command == "sleep 30");
  }
}

}  // namespace
}  // namespace zolt::composer
