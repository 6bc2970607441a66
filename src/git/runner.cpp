#include "git/runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"
#include "git/detail/text.h"
#include "git/repository_programs.h"

extern char** environ;

namespace zolt::git {

namespace {

constexpr std::string_view kGitWebSite = "https://git-scm.com";

// Every run: no quoting of path names, no colour, and no file-system monitor program.
const std::vector<std::string> kFixedArgs = {"-c", "core.quotepath=off", "-c", "color.ui=false",
                                             "-c", "core.fsmonitor=false"};

// The inherited environment without the `dropped` names and with `overrides` set (replacing
// inherited entries of the same name).
std::vector<std::string> environment_with(const GitEnv& overrides, const std::vector<std::string>& dropped = {}) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced =
        std::any_of(overrides.begin(), overrides.end(), [&](const auto& pair) { return pair.first == name; });
    const bool removed = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
    if (!replaced && !removed) env.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    env.push_back(name + "=" + value);
  }
  return env;
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads a pipe to its end on a thread of its own; the future gets what was read (empty when the
// thread could not be started).
std::future<std::string> start_reader(base::UniqueFd fd) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto pipe = std::make_shared<base::UniqueFd>(std::move(fd));
  auto started = base::start_thread("zolt-git-io", [promise, pipe] {
    std::string bytes;
    char buffer[65536];
    while (true) {
      const ssize_t got = ::read(pipe->get(), buffer, sizeof buffer);
      if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    pipe->reset();
    promise->set_value(std::move(bytes));
  });
  if (!started) {
    std::promise<std::string> empty;
    empty.set_value({});
    return empty.get_future();
  }
  return future;
}

// Kills git's whole group (hooks, credential helpers, ssh) and git itself, then reaps git.
void stop_git(base::Process& process) {
  process.kill_group(SIGKILL);
  if (!process.reaped()) ::kill(process.pid(), SIGKILL);
  process.stdin_pipe().reset();
  process.wait();
}

}  // namespace

base::SpawnOptions git_command(const std::string& folder) {
  base::SpawnOptions options;
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), kFixedArgs.begin(), kFixedArgs.end());
  options.cwd = folder;
  options.env = environment_with({{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}});
  options.stdin_mode = base::Stdio::Null;
  options.stdout_mode = base::Stdio::Null;
  options.stderr_mode = base::Stdio::Null;
  return options;
}

std::string git_subcommand_name(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c") {
      ++i;
      continue;
    }
    if (!args[i].starts_with('-')) return args[i];
  }
  return {};
}

std::string exit_status_text(const base::ExitStatus& status) {
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  const char* abbrev = ::sigabbrev_np(status.signal);
  std::string text = abbrev ? fmt::format("signal: {} (SIG{})", status.signal, abbrev)
                            : fmt::format("signal: {}", status.signal);
  if (status.core_dumped) text += " (core dumped)";
  return text;
}

std::string git_timeout_text(const std::string& subcommand, std::int64_t limit_secs) {
  return fmt::format(
      "git {} did not finish within {} s and was stopped. If it left .git/index.lock behind, delete that file once "
      "no other git process is running.",
      subcommand, limit_secs);
}

AppError not_a_repository(const std::string& folder) {
  return AppError::git(fmt::format("{} is not inside a git repository", base::lossy_utf8(folder)));
}

std::string git_spawn_error(const AppError& error, const std::string& folder) {
  if (!is_directory(folder)) return "folder does not exist: " + base::lossy_utf8(folder);
  if (error.kind() == ErrorKind::NotFound) {
    return fmt::format("not found on PATH. Install it from {} to use Source Control", kGitWebSite);
  }
  if (error.io_cause()) {
    const std::string& text = error.io_cause()->text;
    if (error.io_cause()->os_errno != 0) return text;
  }
  return app_error_message(error);
}

Result<StartedGit> StartedGit::launch(base::SpawnOptions options, const std::string& folder,
                                      const std::vector<std::string>& args, std::int64_t limit_secs) {
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Pipe;
  auto spawned = base::Process::spawn(options);
  if (!spawned) return std::unexpected(AppError::git(git_spawn_error(spawned.error(), folder)));
  StartedGit started;
  started.m_process = std::move(*spawned);
  started.m_out = start_reader(std::move(started.m_process->stdout_pipe()));
  started.m_err = start_reader(std::move(started.m_process->stderr_pipe()));
  started.m_start_ms = base::monotonic_ms();
  started.m_limit_secs = limit_secs;
  started.m_subcommand = git_subcommand_name(args);
  return started;
}

namespace {

// What one run adds to the fixed parts of `git_command`: options before the caller's arguments, and
// the environment.
struct RunSetup {
  std::vector<std::string> options;
  GitEnv env;
  bool programs_off = false;
};

Result<StartedGit> spawn_git(const std::string& folder, const std::vector<std::string>& args, const RunSetup& setup,
                             std::int64_t limit_secs) {
  base::SpawnOptions options = git_command(folder);
  options.argv.insert(options.argv.end(), setup.options.begin(), setup.options.end());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  if (!setup.env.empty() || setup.programs_off) {
    GitEnv all = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
    if (setup.programs_off) all.insert(all.end(), programs_off_env().begin(), programs_off_env().end());
    all.insert(all.end(), setup.env.begin(), setup.env.end());
    options.env = environment_with(all, setup.programs_off ? programs_off_dropped_env() : std::vector<std::string>{});
  }
  return StartedGit::launch(std::move(options), folder, args, limit_secs);
}

// The options that switch off every program the configuration seen from `folder` names: the fixed
// ones, and an empty command for each driver it defines (their names are the configuration's own).
Result<std::vector<std::string>> programs_off_options(const std::string& folder) {
  RunSetup listing;
  listing.options = programs_off_fixed_args();
  listing.programs_off = true;
  StartedGit started =
      TRY(spawn_git(folder, {"config", "-z", "--name-only", "--get-regexp", std::string(named_program_pattern())},
                    listing, kGitTimeLimitSecs));
  const GitRun run = TRY(started.finish());
  // Exit code 1: no such setting.
  if (!run.status.success() && !(run.status.signal == 0 && run.status.code == 1)) {
    TRY(git_output_of(run));
  }
  std::vector<std::string> options = programs_off_fixed_args();
  const auto named = TRY(programs_off_named_args(run.status.success() ? run.stdout_bytes : std::string()));
  options.insert(options.end(), named.begin(), named.end());
  return options;
}

}  // namespace

Result<StartedGit> start_git(const std::string& folder, const std::vector<std::string>& args, const GitEnv& env,
                             std::int64_t limit_secs) {
  RunSetup setup;
  setup.env = env;
  if (repository_programs_off()) {
    // The folder check of a failed start, before the listing run could report it less plainly.
    if (!is_directory(folder)) {
      return std::unexpected(AppError::git("folder does not exist: " + base::lossy_utf8(folder)));
    }
    setup.options = TRY(programs_off_options(folder));
    setup.programs_off = true;
  }
  return spawn_git(folder, args, setup, limit_secs);
}

Result<GitRun> StartedGit::finish() {
  base::Process& process = *m_process;
  const std::int64_t start = m_start_ms;
  const std::int64_t limit_secs = m_limit_secs;
  std::int64_t pause_ms = 1;
  while (true) {
    if (auto status = process.try_wait()) {
      // Something git started (a hook's background job) may still hold the pipes open; it gets what
      // is left of the time limit and is then killed with git's group, like a git that runs too long.
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(std::max<std::int64_t>(0, start + limit_secs * 1000 - base::monotonic_ms()));
      if (m_out.wait_until(deadline) != std::future_status::ready || m_err.wait_until(deadline) != std::future_status::ready) {
        ::kill(-process.pid(), SIGKILL);
        return std::unexpected(AppError::git(git_timeout_text(m_subcommand, limit_secs)));
      }
      GitRun run;
      run.status = *status;
      run.stdout_bytes = m_out.get();
      run.stderr_bytes = m_err.get();
      return run;
    }
    if ((base::monotonic_ms() - start) / 1000 >= limit_secs) {
      stop_git(process);
      return std::unexpected(AppError::git(git_timeout_text(m_subcommand, limit_secs)));
    }
    // The pause ends early when git does (its process descriptor becomes readable as it exits), so a
    // quick run is noticed at once rather than up to 20 ms later, while the schedule of checks against
    // the limit stays the same.
    (void)process.wait_for(pause_ms);
    pause_ms = std::min<std::int64_t>(pause_ms * 2, 20);
  }
}

Result<GitRun> run_git(const std::string& folder, const std::vector<std::string>& args, const GitEnv& env,
                       std::int64_t limit_secs) {
  StartedGit started = TRY(start_git(folder, args, env, limit_secs));
  return started.finish();
}

Result<std::string> git_output_of(Result<GitRun> result) {
  GitRun run = TRY(std::move(result));
  if (run.status.success()) return base::lossy_utf8(run.stdout_bytes);
  const std::string err = base::lossy_utf8(run.stderr_bytes);
  const std::string_view trimmed = detail::trim_unicode(err);
  if (!trimmed.empty()) return std::unexpected(AppError::git(std::string(trimmed)));
  return std::unexpected(AppError::git("git exited with " + exit_status_text(run.status)));
}

Result<std::string> git_output(const std::string& folder, const std::vector<std::string>& args, const GitEnv& env,
                               std::int64_t limit_secs) {
  return git_output_of(run_git(folder, args, env, limit_secs));
}

}  // namespace zolt::git
