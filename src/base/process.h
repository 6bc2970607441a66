// Child processes in their own process group, watched through a pidfd, killed as a group, reaped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/process_groups.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::base {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  // argv[0] is the program: a path when it holds a "/", else looked up on PATH (of `env` when set).
  std::vector<std::string> argv;
  // The whole environment as "NAME=value" entries; unset means the parent's.
  std::optional<std::vector<std::string>> env;
  // Working folder; empty means the parent's.
  std::string cwd;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // Given descriptors for the child's standard streams (a pseudo-terminal's end); -1 uses the modes.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Start a new session (setsid) instead of only a new process group; with `controlling_tty`
  // the child's stdin becomes its controlling terminal.
  bool new_session = false;
  bool controlling_tty = false;
  // Kill the process group and reap when the Process object goes away while the child runs.
  bool kill_on_drop = true;
  // Leave the child running when the program ends: only for programs the user opens through the
  // desktop (a file manager, a browser). Every other child ends with the program (base/child_guard.h).
  bool outlives_program = false;
};

struct ExitStatus {
  int code = -1;    // exit code, or -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, or 0
  bool core_dumped = false;  // the signal wrote a core file
  bool success() const { return code == 0; }
};

class Process {
 public:
  static Result<Process> spawn(const SpawnOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return m_pid; }
  int pidfd() const { return m_pidfd.get(); }
  bool reaped() const { return m_status.has_value(); }

  UniqueFd& stdin_pipe() { return m_stdin; }
  UniqueFd& stdout_pipe() { return m_stdout; }
  UniqueFd& stderr_pipe() { return m_stderr; }

  // Sends `signal` to the child's whole process group (and to the child itself if the group is gone)
  // and to every process below the child, even one in a group or session of its own; SIGKILL stops
  // them all first, so that none forks or is orphaned past it.
  void kill_group(int signal);
  // Notes the groups below the child that left its group (coreutils `timeout` makes its own): a later
  // kill_group, or the drop, still reaches them after the child has ended and orphaned them. Called
  // before asking a child to end by itself.
  void remember_descendants();
  // Reaps the child if it has ended; nullopt while it runs.
  std::optional<ExitStatus> try_wait();
  // Waits until the child ends.
  ExitStatus wait();
  // Waits at most `timeout_ms` for the child to end.
  std::optional<ExitStatus> wait_for(std::int64_t timeout_ms);
  // Stops owning the child: it will be neither killed nor reaped by this object.
  void detach();

 private:
  Process() = default;

  pid_t m_pid = -1;
  UniqueFd m_pidfd;
  UniqueFd m_stdin, m_stdout, m_stderr;
  std::optional<ExitStatus> m_status;
  bool m_kill_on_drop = true;
  std::uint64_t m_start_time = 0;  // the child's start time, which tells its group from a later one
  bool m_session = false;
  std::vector<GroupRecord> m_escaped;
  std::string m_cgroup;  // the child's cgroup in this run's folder; empty without one (base/child_cgroups.h)  // groups that left the child's, noted by remember_descendants
};

// Output of a finished child run by run_capture.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs a child to its end, collecting its standard output and error; kills its group after
// `timeout_ms` (no limit when negative). `input` is written to its standard input.
Result<CapturedRun> run_capture(SpawnOptions options, std::int64_t timeout_ms, std::string_view input = {});

// The system's text of a failed spawn, "{message} (os error {n})", without the program's path that
// the error itself may repeat: callers name the program once in their own message.
std::string spawn_error_text(const AppError& error);

// Finds an executable regular file named `name` on `path_value` (":"-separated). Empty and relative
// entries are skipped so that a program is never taken from whatever the current folder is.
std::optional<std::string> find_executable(std::string_view name, std::string_view path_value);

}  // namespace zolt::base
