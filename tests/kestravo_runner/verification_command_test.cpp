/*
 * Checks how the folder for a verification command is chosen and how the command then runs there.
 * The folder test works on a real directory tree, because the answer depends on which folders and
 * links exist. The other tests start real commands and compare the exit code, the pass flag and
 * the captured output. Each run also gets a process table and a key, through which a test can look
 * up the running process.
 */
#include "kestravo/verification_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace zolt::kestravo {
namespace {

namespace fs = std::filesystem;

KestravoMission mission_in(const std::string& root, const std::string& folder) {
  KestravoMission m;
  m.repoRoot = root;
  m.folder = folder;
  return m;
}

TEST(VerificationFolder, TheMissionsSubfolderInsideTheWorktreeOrItsTop) {
  test::TempDir dir;
  const std::string worktree = dir.path() + "/wt";
  fs::create_directories(worktree + "/app/web");
  fs::create_directories(dir.path() + "/outside");
  // A link the agent wrote that leads out of its worktree.
  fs::create_directory_symlink(dir.path() + "/outside", worktree + "/escape");
  // Cases that land in a subfolder expect the resolved path, while the fallback cases expect the
  // worktree string just as it was passed in. The two differ when the temporary directory lies
  // behind a link.
  const std::string real_worktree = fs::canonical(worktree).string();
  struct Case {
    std::string root;
    std::string folder;
    std::string expected;
  };
  // For "/repo/app/web/", taking off the root leaves app/web, which exists in the worktree.
  // "/repo-app" shares only leading text with the root, not a whole path component, so it falls
  // back to the top.
  const std::vector<Case> cases = {
      {"/repo", "/repo", worktree},
      {"/repo/", "/repo//", worktree},
      {"/repo", "/repo/app/web/", real_worktree + "/app/web"},
      {"/repo", "/repo\\app", real_worktree + "/app"},
      {"/repo", "/repo/missing", worktree},
      {"/repo", "/elsewhere/app", worktree},
      {"/repo", "/repo-app", worktree},
      {"/repo", "/Repo/app", worktree},
      {"/repo", "/repo/escape", worktree},
      {"/repo", "/repo/app/../../outside", worktree},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verification_folder(worktree, mission_in(c.root, c.folder)), c.expected) << c.folder;
  }
}

TEST(VerificationCommand, KeepsItsProcessInTheTableOnlyWhileItRuns) {
  test::TempDir dir;
  VerificationProcesses processes;
  std::optional<pid_t> seen;
  std::thread watcher([&] {
    // Gives up after 200 polls of 10 ms, about two seconds, so the join below returns even if the
    // key never shows up.
    for (int i = 0; i < 200 && !seen; ++i) {
      seen = processes.find("om1-t1");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const Verification v = run_verification_command("sleep 0.5; echo done; exit 3", dir.path(), 10, "om1-t1", processes);
  watcher.join();
  ASSERT_TRUE(seen);
  EXPECT_GT(*seen, 1);
  EXPECT_FALSE(processes.find("om1-t1"));
  EXPECT_EQ(v.exitCode, 3);
  EXPECT_FALSE(v.passed);
  EXPECT_EQ(v.output, "done\n");
}

TEST(VerificationCommand, RunsWithoutTheProgramsSecretsAndStopsWaitingForLeftOverPipes) {
  test::TempDir dir;
  ::setenv("ZOLT_HOOK_TOKEN", "secret-token", 1);
  VerificationProcesses processes;
  // The background child keeps the output pipe open far longer than the test may run: the run comes
  // back only because it stops reading a short while after the command itself ended.
  const Verification v = run_verification_command("echo \"token=$ZOLT_HOOK_TOKEN\"; (sleep 900 &) ; exit 0", dir.path(),
                                                  60, "om1", processes, 200);
  ::unsetenv("ZOLT_HOOK_TOKEN");
  EXPECT_TRUE(v.passed);
  // The variable is set in this process, yet the shell expands it to nothing, which leaves
  // "token=" and the newline from echo.
  EXPECT_EQ(v.output, "token=\n");
}

TEST(VerificationCommand, AFolderThatIsGoneIsACommandThatCouldNotStart) {
  VerificationProcesses processes;
  const Verification v = run_verification_command("true", "/nonexistent/zolt-folder", 10, "k", processes);
  EXPECT_FALSE(v.passed);
  EXPECT_FALSE(v.exitCode);
  EXPECT_TRUE(v.output.starts_with("could not start: ")) << v.output;
  EXPECT_FALSE(processes.find("k"));
}

}  // namespace
}  // namespace zolt::kestravo
