// The one way the program runs git: fixed options and environment, a process group of its own,
// both output streams drained while git runs, and a time limit after which git and all it started die.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace zolt::git {

// The usual time limit of a git run, and the longer one of a commit (hooks may take their time).
inline constexpr std::int64_t kGitTimeLimitSecs = 120;
inline constexpr std::int64_t kGitCommitTimeLimitSecs = 600;

// Extra environment of one run, set after the fixed variables, in order.
using GitEnv = std::vector<std::pair<std::string, std::string>>;

// The result of one git run; the exit status is not judged.
struct GitRun {
  base::ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// The process description of every git run: git on PATH with the fixed "-c" options, the folder as
// working folder, the inherited environment plus the fixed variables, standard input from the null
// device. Configuration a repository brings along must not make git start programs on its own, so
// the file-system monitor hook is always switched off.
base::SpawnOptions git_command(const std::string& folder);

// Runs git with `args` after the fixed options; blocks until git has ended and both streams are read,
// or until the time limit (whole seconds) stops it.
Result<GitRun> run_git(const std::string& folder, const std::vector<std::string>& args, const GitEnv& env = {},
                       std::int64_t limit_secs = kGitTimeLimitSecs);

// A git run that has been started and not yet waited for, so that independent runs can go on at the
// same time. Dropping it unfinished kills git's process group.
class StartedGit {
 public:
  // Blocks until git has ended and both streams are read, or until the time limit stops it; once.
  Result<GitRun> finish();

  // Starts a prepared process description (`git_command` with all its arguments) as a run; the
  // subcommand is named from `args`, the caller's arguments. start_git is the usual way in.
  static Result<StartedGit> launch(base::SpawnOptions options, const std::string& folder,
                                   const std::vector<std::string>& args, std::int64_t limit_secs);

 private:
  std::optional<base::Process> m_process;
  std::future<std::string> m_out, m_err;
  std::int64_t m_start_ms = 0;
  std::int64_t m_limit_secs = kGitTimeLimitSecs;
  std::string m_subcommand;
};

// Starts git as run_git does and hands back the run to finish; the time limit counts from now. On a
// thread where the repository's programs are off (RepositoryProgramsOff), git first lists the drivers
// the configuration names, and the run then starts none of them.
Result<StartedGit> start_git(const std::string& folder, const std::vector<std::string>& args, const GitEnv& env = {},
                             std::int64_t limit_secs = kGitTimeLimitSecs);

// Requires success of a finished run: what git_output answers for it.
Result<std::string> git_output_of(Result<GitRun> run);

// Runs git and requires success: its standard output as text (invalid UTF-8 replaced, not trimmed),
// else Git with its trimmed standard error, or "git exited with {status}" when that is empty.
Result<std::string> git_output(const std::string& folder, const std::vector<std::string>& args,
                               const GitEnv& env = {}, std::int64_t limit_secs = kGitTimeLimitSecs);

// The text of a git process that could not be started.
std::string git_spawn_error(const AppError& error, const std::string& folder);

// The first argument that is no option, skipping each "-c" with its value; empty when there is none.
std::string git_subcommand_name(const std::vector<std::string>& args);

// "exit status: 1", "signal: 9 (SIGKILL)", with " (core dumped)" when a core file was written.
std::string exit_status_text(const base::ExitStatus& status);

// The message of a run that the time limit stopped.
std::string git_timeout_text(const std::string& subcommand, std::int64_t limit_secs);

// The Git error "{folder} is not inside a git repository".
AppError not_a_repository(const std::string& folder);

}  // namespace zolt::git
