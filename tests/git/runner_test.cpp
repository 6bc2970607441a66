#include "git/runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/time.h"
#include "support/git_repo.h"

namespace zolt::git {
namespace {

using test::GitRepo;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(GitSubcommandName, SkipsConfigurationPairsAndOptions) {
  const struct {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"status", "--porcelain=v2"}, "status"},
      {{"--version"}, ""},
      {{}, ""},
      {{"-c", "http.extraHeader=x", "push", "origin"}, "push"},
      {{"-c", "a=b", "-c", "c=d", "--no-pager", "log"}, "log"},
      {{"-c"}, ""},
      {{"--quiet", "", "later"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(git_subcommand_name(c.args), c.name);
}

TEST(GitTexts, TimeOutAndExitTexts) {
  EXPECT_EQ(git_timeout_text("commit", 600),
            "git commit did not finish within 600 s and was stopped. If it left .git/index.lock behind, delete that "
            "file once no other git process is running.");
  EXPECT_TRUE(git_timeout_text("", 120).starts_with("git  did not finish within 120 s"));
  const struct {
    base::ExitStatus status;
    std::string text;
  } cases[] = {
      {{1, 0, false}, "exit status: 1"},
      {{128, 0, false}, "exit status: 128"},
      {{-1, 9, false}, "signal: 9 (SIGKILL)"},
      {{-1, 15, false}, "signal: 15 (SIGTERM)"},
      {{-1, 6, true}, "signal: 6 (SIGABRT) (core dumped)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

TEST(GitRunner, FixedOptionsAndVariablesReachGit) {
  GitRepo repo;
  EXPECT_EQ(*git_output(repo.path(), {"config", "--get", "core.quotepath"}), "off\n");
  EXPECT_EQ(*git_output(repo.path(), {"config", "--get", "core.fsmonitor"}), "false\n");
  EXPECT_EQ(*git_output(repo.path(), {"config", "--get", "color.ui"}), "false\n");
  const auto vars = git_output(repo.path(), {"-c", "alias.vars=!printf '%s|%s|%s' \"$GIT_TERMINAL_PROMPT\" "
                                                   "\"$GIT_OPTIONAL_LOCKS\" \"$ZOLT_EXTRA\"", "vars"},
                               {{"ZOLT_EXTRA", "first"}, {"ZOLT_EXTRA", "second"}});
  ASSERT_TRUE(vars.has_value()) << app_error_message(vars.error());
  EXPECT_EQ(*vars, "0|0|second");
  // Standard input is the null device: a reader of it sees its end at once.
  EXPECT_EQ(*git_output(repo.path(), {"-c", "alias.in=!wc -c", "in"}), "0\n");
}

TEST(GitRunner, RunGitLeavesTheExitStatusToTheCaller) {
  GitRepo repo;
  auto run = run_git(repo.path(), {"rev-parse", "--verify", "--quiet", "no-such-ref"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 1);
  run = run_git(repo.path(), {"cat-file", "-p", "no-such-object"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 128);
  EXPECT_FALSE(run->stderr_bytes.empty());
}

TEST(GitRunner, GitOutputErrors) {
  GitRepo repo;
  // Exit code 1 with nothing on standard error.
  auto out = git_output(repo.path(), {"config", "--get", "no.such-key"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(app_error_message(out.error()), "git: git exited with exit status: 1");
  auto run = run_git(repo.path(), {"config", "--get", "no.such-key"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 1);
  EXPECT_TRUE(run->stdout_bytes.empty() && run->stderr_bytes.empty());
  // git's own message, trimmed.
  out = git_output(repo.path(), {"cat-file", "-p", "no-such-object"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::Git);
  EXPECT_EQ(out.error().text(), "fatal: Not a valid object name no-such-object");
  // Killed by a signal.
  out = git_output(repo.path(), {"-c", "alias.die=!kill -9 $PPID; sleep 5", "die"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text(), "git exited with signal: 9 (SIGKILL)");
}

TEST(GitRunner, OutputKeepsItsNewlineAndReplacesInvalidBytes) {
  GitRepo repo;
  EXPECT_EQ(*git_output(repo.path(), {"-c", "alias.bytes=!printf 'a\\377b\\n'", "bytes"}), "a\xEF\xBF\xBD" "b\n");
  auto run = run_git(repo.path(), {"-c", "alias.bytes=!printf 'a\\377b\\n'", "bytes"});
  EXPECT_EQ(run->stdout_bytes, "a\377b\n");
}

TEST(GitRunner, LargeOutputOnBothStreamsIsReadWhole) {
  GitRepo repo;
  auto run = run_git(repo.path(), {"-c", "alias.big=!head -c 4000000 /dev/zero; head -c 3000000 /dev/zero >&2", "big"});
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->status.success());
  EXPECT_EQ(run->stdout_bytes.size(), 4'000'000u);
  EXPECT_EQ(run->stderr_bytes.size(), 3'000'000u);
}

TEST(GitRunner, StartFailures) {
  test::TempDir dir;
  auto run = run_git(dir / "gone", {"status"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(app_error_message(run.error()), "git: folder does not exist: " + dir.path() + "/gone");

  // A plain file is no folder either.
  const std::string file = dir.write("file", "x");
  run = run_git(file, {"status"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().text(), "folder does not exist: " + file);

  std::filesystem::create_directories(dir / "empty-bin");
  ScopedEnv path("PATH", dir / "empty-bin");
  run = run_git(dir.path(), {"status"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().text(), "not found on PATH. Install it from https://git-scm.com to use Source Control");
  // The missing folder is named even when git is missing as well.
  run = run_git(dir / "gone", {"status"});
  EXPECT_EQ(run.error().text(), "folder does not exist: " + dir.path() + "/gone");
}

// A git that a hook keeps busy past the limit is stopped with everything it started.
TEST(GitRunner, TimeLimitStopsGitAndItsChildren) {
  GitRepo repo;
  const std::string pid_file = repo / "child.pid";
  const std::int64_t start = base::monotonic_ms();
  auto run = run_git(repo.path(),
                     {"-c", "alias.hang=!sleep 30 & echo $! > '" + pid_file + "'; wait", "hang"}, {}, 1);
  const std::int64_t took = base::monotonic_ms() - start;
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(app_error_message(run.error()),
            "git: git hang did not finish within 1 s and was stopped. If it left .git/index.lock behind, delete that "
            "file once no other git process is running.");
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 10'000);
  std::string pid_text;
  std::ifstream(pid_file) >> pid_text;
  ASSERT_FALSE(pid_text.empty());
  const pid_t child = static_cast<pid_t>(std::stoi(pid_text));
  // The orphaned sleep was killed with the group: it is gone or a zombie waiting for its reaper.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + pid_text + "/stat");
    std::string pid, name, state;
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "process " << child << " survived the time limit";
}

// A job that a hook leaves running in the background with git's output still open cannot keep the
// caller waiting past the limit either.
TEST(GitRunner, LeftoverJobHoldingThePipesIsStopped) {
  GitRepo repo;
  const std::int64_t start = base::monotonic_ms();
  auto run = run_git(repo.path(), {"-c", "alias.leave=!sleep 30 &", "leave"}, {}, 1);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(run.error().text().starts_with("git leave did not finish within 1 s")) << run.error().text();
  EXPECT_LT(base::monotonic_ms() - start, 10'000);
}

// A fake git on PATH that never ends gives the time-out text for the caller's subcommand.
TEST(GitRunner, HangingGitOnPathIsStopped) {
  test::TempDir dir;
  const std::string fake = dir.write("bin/git", "#!/bin/sh\nexec /bin/sleep 30\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", dir / "bin");
  auto out = git_output(dir.path(), {"status", "--porcelain=v2"}, {}, 1);
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().text().starts_with("git status did not finish within 1 s and was stopped.")) << out.error().text();
}

TEST(GitRunner, RunsInTheSameRepositoryDoNotWaitForEachOther) {
  // Each run leaves a mark and then waits until all four have left theirs: they can only all finish
  // when they run at the same time, however slowly the machine starts them. A runner that made them
  // wait for each other leaves the first one alone with its mark until its own deadline, and it fails.
  GitRepo repo;
  test::TempDir marks;
  const std::string meet = marks.path() + "/meet";
  std::ofstream(meet) << "#!/bin/sh\n"
                         "touch \"$0.$$\"\n"
                         "tries=0\n"
                         "while [ \"$(ls \"$0\".* | wc -l)\" -lt 4 ]; do\n"
                         "  tries=$((tries + 1)); [ $tries -gt 6000 ] && exit 1\n"
                         "  sleep 0.01\n"
                         "done\n";
  std::filesystem::permissions(meet, std::filesystem::perms::owner_all);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      auto out = git_output(repo.path(), {"-c", "alias.meet=!" + meet, "meet"});
      EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace zolt::git
