#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "base/atomic_file.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::base {
namespace {

TEST(Process, CapturesOutputAndExitCode) {
  SpawnOptions options;
  options.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
  auto run = run_capture(options, 10'000);
  ASSERT_TRUE(run) << app_error_message(run.error());
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "err\n");
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(Process, FeedsStandardInput) {
  SpawnOptions options;
  options.argv = {"cat"};
  const std::string input(200'000, 'x');  // larger than a pipe buffer
  auto run = run_capture(options, 10'000, input);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, input);
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  test::TempDir dir;
  SpawnOptions options;
  // The grandchild writes its pid, then both sleep; the kill must reach the grandchild too.
  options.argv = {"sh", "-c", "sleep 30 & echo $! > " + (dir / "grandchild") + "; wait"};
  auto run = run_capture(options, 300);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->status.signal, SIGKILL);
  const pid_t grandchild = test::pid_from_file(dir / "grandchild");
  ASSERT_GT(grandchild, 1);
  EXPECT_TRUE(test::ends_within(grandchild, std::chrono::seconds(5)));
}

// Descendants that leave the child's group (coreutils `timeout` makes a group of its own, `setsid` a
// session) end with it too, whether the time limit or the drop of the process ends it.
TEST(Process, DescendantsInGroupsOfTheirOwnEndWithTheChild) {
  struct Case {
    const char* name;
    std::string script;  // writes the escaped descendant's pid to "escaped", then waits
    bool drop;           // ended by the drop of the process, else by the time limit
  };
  test::TempDir dir;
  const std::string file = dir / "escaped";
  const std::string writer = "sh -c 'echo $$ > " + file + "; exec sleep 1236'";
  const Case cases[] = {
      {"timeout, time limit", "timeout 100 " + writer, false},
      {"timeout in background, drop", "timeout 500 " + writer + " & wait", true},
      {"setsid, time limit", "setsid " + writer + " & wait", false},
      {"grandchild of timeout, drop",
       "timeout 100 sh -c 'sh -c \"echo \\$\\$ > " + file + "; exec sleep 1236\" & wait' & wait", true},
  };
  for (const auto& c : cases) {
    ::unlink(file.c_str());
    SpawnOptions options;
    options.argv = {"sh", "-c", c.script};
    pid_t escaped = 0;
    if (c.drop) {
      auto process = Process::spawn(options);
      ASSERT_TRUE(process) << c.name;
      escaped = test::pid_from_file(file);
      ASSERT_GT(escaped, 1) << c.name;
      EXPECT_NE(::getpgid(escaped), process->pid()) << c.name;
    } else {
      std::thread watcher([&] { escaped = test::pid_from_file(file); });
      auto run = run_capture(options, 1500);
      watcher.join();
      ASSERT_TRUE(run) << c.name;
      EXPECT_TRUE(run->timed_out) << c.name;
      ASSERT_GT(escaped, 1) << c.name;
    }
    EXPECT_TRUE(test::ends_within(escaped, std::chrono::seconds(5))) << c.name;
  }
}

TEST(Process, RunsInItsOwnGroupAndIsKilledWhenDropped) {
  pid_t pid = 0;
  {
    SpawnOptions options;
    options.argv = {"sleep", "30"};
    auto process = Process::spawn(options);
    ASSERT_TRUE(process);
    pid = process->pid();
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_GE(process->pidfd(), 0);
  }
  EXPECT_FALSE(test::process_runs(pid));
}

TEST(Process, MissingProgramIsNotFound) {
  SpawnOptions options;
  options.argv = {"/no/such/program"};
  auto process = Process::spawn(options);
  ASSERT_FALSE(process);
  EXPECT_EQ(process.error().kind(), ErrorKind::NotFound);
  options.argv = {"no-such-program-anywhere"};
  EXPECT_EQ(Process::spawn(options).error().kind(), ErrorKind::NotFound);
}

TEST(Process, UsesGivenEnvironmentAndFolder) {
  test::TempDir dir;
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "echo \"$ZOLT_X\"; pwd"};
  options.env = std::vector<std::string>{"ZOLT_X=hello", "PATH=/usr/bin:/bin"};
  options.cwd = dir.path();
  auto run = run_capture(options, 10'000);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "hello\n" + dir.path() + "\n");
}

// The child starts with every signal blocked and the parent's handlers in place; what it execs must
// see none of that, and the parent must get its own mask back.
TEST(Process, TheChildStartsCleanAndTheParentKeepsItsSignalMask) {
  struct sigaction handled{};
  handled.sa_handler = [](int) {};
  struct sigaction before_usr1{};
  ASSERT_EQ(::sigaction(SIGUSR1, &handled, &before_usr1), 0);
  sigset_t blocked, mask_before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask_before), 0);

  SpawnOptions options;
  // SigBlk and SigCgt of the shell itself: nothing blocked, and USR1 not caught. Read with the shell's
  // own builtins: the shell blocks every signal for a moment around each fork, so a child reading its
  // status (a grep) could see that instead.
  options.argv = {"sh", "-c",
                  "while read -r line; do case $line in Sig[BC]*) echo \"$line\";; esac; done < /proc/$$/status; "
                  "kill -USR1 $$; echo survived"};
  auto run = run_capture(options, 10'000);

  sigset_t mask_after;
  ::pthread_sigmask(SIG_SETMASK, &mask_before, &mask_after);
  ::sigaction(SIGUSR1, &before_usr1, nullptr);
  ASSERT_TRUE(run) << app_error_message(run.error());
  EXPECT_NE(run->out.find("SigBlk:\t0000000000000000"), std::string::npos) << run->out;
  EXPECT_EQ(run->out.find("survived"), std::string::npos) << "the child ran the parent's handler";
  EXPECT_EQ(run->status.signal, SIGUSR1);
  EXPECT_TRUE(sigismember(&mask_after, SIGUSR2));
  EXPECT_FALSE(sigismember(&mask_after, SIGUSR1));
}

TEST(FindExecutable, SkipsEmptyRelativeAndNonExecutableEntries) {
  test::TempDir dir;
  dir.write("bin/tool", "#!/bin/sh\n");
  const std::string plain = dir.write("plain/tool", "not executable");
  ::chmod((dir / "bin/tool").c_str(), 0755);
  ::chmod(plain.c_str(), 0644);
  EXPECT_EQ(find_executable("tool", ":relative:" + dir.path() + "/plain:" + dir.path() + "/bin"), dir / "bin/tool");
  EXPECT_EQ(find_executable("tool", ":."), std::nullopt);
  EXPECT_EQ(find_executable("a/b", "/bin"), std::nullopt);
}

}  // namespace
}  // namespace zolt::base
