/*
 * Runs small shell scripts through the probe and checks what comes back: both output streams, the
 * exit status as text, or the system's message when a start fails. The timing tests cover programs
 * that do not finish and descendants that keep the output open.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "agents/probe.h"
#include "base/atomic_file.h"
#include "base/time.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

// Short waits so that hanging programs cost a fraction of a second.
const ProbeLimits kProbeLimits{.timeout_ms = 600, .poll_ms = 40, .min_stdout_wait_ms = 300, .stderr_wait_ms = 200};

// Sets the execute bits after writing; the "plain" script further down goes without them and is
// refused at the start.
std::string script(const zolt::test::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Probe, CollectsBothStreamsAndStatus) {
  zolt::test::TempDir dir;
  // Octal 377 is the byte 0xFF, which is not valid UTF-8. It comes back as the replacement
  // character, the bytes EF BF BD.
  const auto program = script(dir, "p", "echo \"out $1\"; printf 'bad \\377\\n' >&2; exit 3");
  auto output = run_probe(program, {"--version"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "out --version\n");
  EXPECT_EQ(output->err, "bad \xEF\xBF\xBD\n");
  EXPECT_EQ(output->status_text, "exit status: 3");
  EXPECT_FALSE(output->success);
}

TEST(Probe, StatusTextsOfSignals) {
  EXPECT_EQ(exit_status_text({.code = 0}), "exit status: 0");
  EXPECT_EQ(exit_status_text({.code = -1, .signal = SIGKILL}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text({.code = -1, .signal = SIGABRT, .core_dumped = true}), "signal: 6 (SIGABRT) (core dumped)");
  // A signal without a known name is given by its number alone.
  EXPECT_EQ(exit_status_text({.code = -1, .signal = 40}), "signal: 40");
  zolt::test::TempDir dir;
  auto output = run_probe(script(dir, "p", "kill -TERM $$"), {});
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status_text, "signal: 15 (SIGTERM)");
}

TEST(Probe, StartFailuresAnswerTheSystemText) {
  zolt::test::TempDir dir;
  const auto plain = dir.write("plain", "#!/bin/sh\necho hi\n");
  EXPECT_EQ(run_probe(plain, {}).error(), "Permission denied (os error 13)");
  EXPECT_EQ(run_probe(dir / "missing", {}).error(), "No such file or directory (os error 2)");
}

TEST(Probe, HangingProgramIsKilledWithItsWholeGroupAndReaped) {
  zolt::test::TempDir dir;
  const auto pid_file = dir / "child.pid";
  // The shell starts a sleeper in the background, notes its pid and waits, so two processes must
  // be ended.
  const auto program = script(dir, "p", "sleep 600 & echo $! > '" + pid_file + "'; wait");
  const auto start = base::monotonic_ms();
  auto output = run_probe(program, {}, {.timeout_ms = 1000, .poll_ms = 40});
  EXPECT_EQ(output.error(), "no answer within 1s");
  EXPECT_GE(base::monotonic_ms() - start, 1000);
  EXPECT_LT(base::monotonic_ms() - start, 5000);
  const pid_t child_pid = zolt::test::pid_from_file(pid_file);
  // Demands a real pid, since 0 and negative numbers stand for process groups and 1 is init.
  ASSERT_GT(child_pid, 1);
  // The grandchild went with the group (it is reaped by init shortly after the kill).
  EXPECT_TRUE(zolt::test::ends_within(child_pid, std::chrono::seconds(5)));
}

TEST(Probe, DescendantHoldingStdoutCutsTheOutputOff) {
  zolt::test::TempDir dir;
  // The sleeper inherits both streams and keeps them open for 3 seconds after the shell has
  // exited.
  const auto program = script(dir, "p", "echo version 1.0; echo warn >&2; sleep 3 & exit 0");
  const auto start = base::monotonic_ms();
  auto output = run_probe(program, {}, kProbeLimits);
  ASSERT_TRUE(output) << output.error();
  const auto took = base::monotonic_ms() - start;
  // The lines printed earlier are dropped, yet the exit status still counts as success.
  EXPECT_EQ(output->out, "");
  EXPECT_EQ(output->err, "");
  EXPECT_TRUE(output->success);
  // The rest of the time limit, at least the minimum stdout wait, plus the stderr wait.
  EXPECT_GE(took, 600 + 200 - 50);
  // Less than the sleeper's 3 seconds, so the probe did not wait for it to let go.
  EXPECT_LT(took, 2500);
}

TEST(Probe, OnlyStandardErrorIsFine) {
  zolt::test::TempDir dir;
  auto output = run_probe(script(dir, "p", "echo 'tool 2.0' >&2"), {}, kProbeLimits);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->out, "");
  EXPECT_EQ(output->err, "tool 2.0\n");
  EXPECT_TRUE(output->success);
}

}  // namespace
}  // namespace zolt::agents
