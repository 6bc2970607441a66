/*
 * Creates real git repositories for tests and drives them through the git program. Both
 * constructors end in init, which cleans the process environment before the first git command, so
 * the user name, e-mail and signing switch it sets land in the new repository. git is layered on
 * run: run hands back the outcome, git adds the check that it succeeded, and commit_all chains
 * three git calls.
 */
#include "support/git_repo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace zolt::test {

void use_clean_git_environment() {
  static std::once_flag once;
  // setenv changes the whole process, so the block runs once however many repositories are made; a
  // later call leaves the variables as a test has since set them.
  std::call_once(once, [] {
    static TempDir* home = new TempDir();  // lives for the whole test process
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("HOME", home->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home->path() + "/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home->path() + "/config").c_str(), 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_INDEX_FILE");
  });
}

GitRepo::GitRepo() : m_path(m_dir.path()) { init(); }

// The destructor of m_dir removes its own folder, not `path`, which stays until its owner deletes
// it.
GitRepo::GitRepo(std::string path) : m_path(std::move(path)) {
  std::filesystem::create_directories(m_path);
  init();
}

void GitRepo::init() {
  use_clean_git_environment();
  git({"init", "--quiet", "--initial-branch=main"});
  git({"config", "user.name", "Test User"});
  git({"config", "user.email", "test@example.invalid"});
  git({"config", "commit.gpgsign", "false"});
}

std::string GitRepo::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path full = std::filesystem::path(m_path) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full.string();
}

base::CapturedRun GitRepo::run(const std::vector<std::string>& args) const {
  base::SpawnOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = m_path;
  auto run = base::run_capture(options, 60'000);
  if (!run) {
    ADD_FAILURE() << "git could not start: " << app_error_message(run.error());
    // A default CapturedRun lets the caller go on after the recorded failure, as there is no run
    // to dereference.
    return {};
  }
  return *run;
}

std::string GitRepo::git(const std::vector<std::string>& args) const {
  const base::CapturedRun result = run(args);
  std::string joined;
  for (const auto& arg : args) joined += " " + arg;
  EXPECT_TRUE(result.status.success()) << "git" << joined << " failed: " << result.err;
  return result.out;
}

std::string GitRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  git({"commit", "--quiet", "--allow-empty", "-m", message});
  // rev-parse ends its output with a newline; without the loop below, the hash would not match one
  // taken from elsewhere.
  std::string head = git({"rev-parse", "HEAD"});
  while (!head.empty() && head.back() == '\n') head.pop_back();
  return head;
}

}  // namespace zolt::test
