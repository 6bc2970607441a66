/*
 * Starts child programs, tracks them and ends them together with what they started. Process::spawn
 * prepares descriptors, argument arrays and a cgroup in the parent, clones a child that shares its
 * memory until exec, and learns from a close-on-exec pipe whether the exec worked. The resulting
 * Process holds the pid, a pidfd, the parent's pipe ends and the exit status once it is collected;
 * that status decides whether the pid may still be signalled. run_capture builds on this with a
 * poll loop that feeds input and gathers both outputs under one deadline.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "base/child_cgroups.h"
#include "base/child_guard.h"
#include "base/loopback_budget.h"
#include "base/process_groups.h"
#include "base/time.h"

extern char** environ;

namespace zolt::base {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so a child keeps only the copies placed on descriptors 0 to 2, and an
// unrelated child started at the same time does not hold a pipe open.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The pointers refer into the strings of `items`, which must stay alive and unchanged while the
// array is used. The closing null is the end marker execve expects.
std::vector<char*> to_c_array(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

// When an environment is given, only that one is searched, with no fallback to the program's own.
// A missing variable and an empty one both give an empty text.
std::string env_value(const std::optional<std::vector<std::string>>& env, std::string_view name) {
  if (!env) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? value : "";
  }
  for (const auto& entry : *env) {
    // The '=' must follow the name directly, so looking for PATH does not match "PATHS=x".
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return "";
}

// A process either exits or is killed by a signal, so at most one branch applies; the other part
// keeps its default.
ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.core_dumped = WCOREDUMP(raw);
  }
  return status;
}

// Instrumentation would keep state for the calling thread, whose memory the child shares.
#define ZOLT_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// In the child, which shares the parent's memory until it execs: only system calls, nothing allocated,
// no lock taken.
[[noreturn]] ZOLT_CHILD_CODE void child_exec(const SpawnOptions& options, const char* program, char* const* argv,
                                              char* const* envp, const int (&std_fds)[3], int error_fd,
                                              int cgroup_fd) {
  // Into its own cgroup first: all it starts from here on stays there, whatever group it takes.
  if (cgroup_fd >= 0) [[maybe_unused]] auto moved = ::write(cgroup_fd, "0", 1);
  // Either way the child leads a group whose id is its own pid, which is what kill_group addresses
  // with a negative pid.
  if (options.new_session) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
  }
  for (int target = 0; target < 3; ++target) {
    const int fd = std_fds[target];
    if (fd < 0) continue;
    // No dup2 is needed here, and dup2 onto the same number would leave the close-on-exec flag
    // set, so the flag is cleared by hand.
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);  // keep it across exec
    } else {
      ::dup2(fd, target);
    }
  }
  // Comes after setsid and the descriptor loop: only a session leader can take a controlling
  // terminal, and descriptor 0 must already be that terminal.
  if (options.controlling_tty) ::ioctl(0, TIOCSCTTY, 0);
  // Signals the parent ignores or blocks must not stay ignored in the child.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
  // The signal mask survives exec, and everything is still blocked at this point, so without this
  // the new program would start deaf to signals such as SIGTERM.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Done before the exec, so a relative program path containing a slash is resolved against the
  // new folder.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
    const int err = errno;
    [[maybe_unused]] auto ignored = ::write(error_fd, &err, sizeof err);
    ::_exit(127);
  }
  ::execve(program, argv, envp);
  // Reached only when execve failed. The parent reads this number from the pipe; _exit then leaves
  // without running exit handlers or flushing streams that live in the parent's memory.
  const int err = errno;
  [[maybe_unused]] auto ignored = ::write(error_fd, &err, sizeof err);
  ::_exit(127);
}

// Everything the child needs, gathered before the clone. The pointers lead to the spawning
// thread's locals, which stay valid because that thread is suspended until the child execs or
// exits.
struct ChildStart {
  const SpawnOptions* options;
  const char* program;
  char* const* argv;
  char* const* envp;
  const int (*std_fds)[3];
  int error_fd;
  int cgroup_fd;
  // The soft descriptor limit the program was started with, when it raised its own (else 0).
  unsigned long long descriptor_limit;
};

// The child's first code. Every signal is blocked here (the parent blocked them before the clone);
// the parent's handlers are put back to the default before anything is unblocked, since one running
// in the child would act on the parent's memory.
ZOLT_CHILD_CODE int child_entry(void* raw) {
  const auto& start = *static_cast<const ChildStart*>(raw);
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  // The memory is shared but the table of signal handlers is not, so these resets leave the
  // parent's handlers alone. Numbers that sigaction refuses are skipped.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current{};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) ::sigaction(sig, &default_action, nullptr);
  }
  if (start.descriptor_limit > 0) {
    rlimit limit{};
    // Reads the limits first so that the hard limit is passed back unchanged and only the soft one
    // moves.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = static_cast<rlim_t>(start.descriptor_limit);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  child_exec(*start.options, start.program, start.argv, start.envp, *start.std_fds, start.error_fd, start.cgroup_fd);
}

// Starts the child without copying the parent's page tables: a fork of a large process stops every
// thread of it (each fault waits for the copy) for tens of milliseconds, a clone sharing the memory
// until exec costs the same at any size. The calling thread waits until the child execs or exits.
pid_t clone_child(const ChildStart& start) {
  constexpr std::size_t kStackBytes = std::size_t{256} * 1024;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  // The stack grows downwards, so the child is given the end of the mapping. SIGCHLD as the exit
  // signal makes it an ordinary child that waitpid can collect.
  const pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            const_cast<ChildStart*>(&start));
  // Restoring the mask and unmapping the stack may change errno, which spawn reads when the clone
  // failed.
  const int clone_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kStackBytes);
  errno = clone_errno;
  return pid;
}

}  // namespace

// Takes the first match in path order. Empty and relative entries are skipped, so ":bin:/usr/bin"
// searches just /usr/bin; a name with a slash is not searched for at all.
std::optional<std::string> find_executable(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const std::size_t colon = path_value.find(':');
    const std::string_view dir = path_value.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat info{};
      // Folders usually carry execute permission too, hence the regular file check beside access.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    path_value.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Allocation and lookups happen before the clone, because the child may do neither. On an early
// return the local descriptors close themselves.
Result<Process> Process::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return std::unexpected(AppError::invalid_input("no program to run"));
  const std::string& name = options.argv.front();
  std::string program = name;
  if (name.find('/') == std::string::npos) {
    auto found = find_executable(name, env_value(options.env, "PATH"));
    if (!found) return std::unexpected(AppError::not_found(name));
    program = *found;
  }

  Process process;
  Pipe stdin_pipe, stdout_pipe, stderr_pipe;
  UniqueFd null_fd;
  if (options.stdin_mode == Stdio::Null || options.stdout_mode == Stdio::Null || options.stderr_mode == Stdio::Null) {
    null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  }
  int std_fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  Pipe* pipes[3] = {&stdin_pipe, &stdout_pipe, &stderr_pipe};
  for (int i = 0; i < 3; ++i) {
    // A descriptor supplied by the caller wins over the mode. With neither Null nor Pipe the value
    // stays negative, and the child keeps what it inherits.
    if (std_fds[i] >= 0) continue;
    if (modes[i] == Stdio::Null) std_fds[i] = null_fd.get();
    if (modes[i] == Stdio::Pipe) {
      *pipes[i] = TRY(make_pipe());
      // The child reads from its input and writes to its outputs, so it gets the read end for 0
      // and the write end for 1 and 2.
      std_fds[i] = i == 0 ? pipes[i]->read.get() : pipes[i]->write.get();
    }
  }
  // Carries an errno if the child fails before its program runs. A successful exec closes the
  // child's end, which the parent sees as an end of stream.
  Pipe error_pipe = TRY(make_pipe());

  auto argv = to_c_array(options.argv);
  std::vector<char*> envp = options.env ? to_c_array(*options.env) : std::vector<char*>{};
  char* const* env_array = options.env ? envp.data() : environ;

  ChildCgroup cgroup;
  // A child meant to outlive the program gets no cgroup here and is not handed to the child guard
  // below.
  if (!options.outlives_program) cgroup = make_child_cgroup();
  const UniqueFd cgroup_procs(cgroup.procs_fd);
  const ChildStart start{&options,        program.c_str(),       argv.data(), env_array, &std_fds,
                         error_pipe.write.get(), cgroup.procs_fd, inherited_descriptor_limit()};
  const pid_t pid = clone_child(start);
  if (pid < 0) {
    // Saved first, since releasing the cgroup may overwrite errno.
    const int err = errno;
    release_child_cgroup(cgroup.name);
    return std::unexpected(AppError::io(IoError::from_errno(err)));
  }
  // From here the Process owns the cgroup's name, and its destructor releases it on each later
  // return.
  process.m_cgroup = cgroup.name;

  // Also set the group from the parent, so a kill right after spawn cannot miss it.
  if (!options.new_session) ::setpgid(pid, pid);
  process.m_pid = pid;
  process.m_kill_on_drop = options.kill_on_drop;
  // If no pidfd can be had, wait_for falls back to short sleeps and kill_group to the plain pid.
  process.m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  process.m_session = options.new_session;
  // The start time tells this child from a later process with the same pid. Without a record it
  // stays 0, and the descendant tracking is skipped.
  if (const auto record = group_record_of(pid, options.new_session)) process.m_start_time = record->start_time;
  // The parent's own write end has to go before the read, which would otherwise never see the end
  // of the stream.
  error_pipe.write.reset();
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(error_pipe.read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  // A complete number means the child has failed and is exiting, so waiting for it is brief and
  // leaves no zombie.
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    process.wait();
    if (child_errno == ENOENT) return std::unexpected(AppError::not_found(program));
    return std::unexpected(io_error_for_path(IoError::from_errno(child_errno), program));
  }
  if (!options.outlives_program) child_guard_watch(pid, options.new_session);
  // Only the parent's ends are kept. The child's ends close as the local pipes go out of scope,
  // which lets a reader see the end once the child's side is closed.
  process.m_stdin = std::move(stdin_pipe.write);
  process.m_stdout = std::move(stdout_pipe.read);
  process.m_stderr = std::move(stderr_pipe.read);
  return process;
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this == &other) return *this;
  // The child held until now is ended as in the destructor. A collected status is not enough to
  // skip this while escaped groups are remembered, since those may still be running.
  if (m_pid > 0 && (!m_status || !m_escaped.empty()) && m_kill_on_drop) {
    kill_group(SIGKILL);
    wait();
  }
  release_child_cgroup(m_cgroup);
  m_cgroup = std::exchange(other.m_cgroup, {});
  // Leaves the source without a pid, so its destructor neither kills nor waits for the child that
  // moved here.
  m_pid = std::exchange(other.m_pid, -1);
  m_pidfd = std::move(other.m_pidfd);
  m_stdin = std::move(other.m_stdin);
  m_stdout = std::move(other.m_stdout);
  m_stderr = std::move(other.m_stderr);
  m_status = std::exchange(other.m_status, std::nullopt);
  m_kill_on_drop = other.m_kill_on_drop;
  m_start_time = std::exchange(other.m_start_time, 0);
  m_escaped = std::exchange(other.m_escaped, {});
  m_session = other.m_session;
  return *this;
}

Process::~Process() {
  if (m_pid > 0 && (!m_status || !m_escaped.empty()) && m_kill_on_drop) {
    kill_group(SIGKILL);
    wait();
  }
  release_child_cgroup(m_cgroup);
}

// Works from the widest reach to the narrowest: the cgroup for SIGKILL, then the recorded tree,
// then the child's own group. Groups remembered as escaped are still reached after the child
// itself has been collected.
void Process::kill_group(int signal) {
  if (m_pid <= 0) return;
  std::vector<GroupRecord> records = m_escaped;
  std::vector<pid_t> roots;
  // Once the child is collected its pid may be given to another process, so it counts as a root
  // only while no status is known.
  if (!m_status && m_start_time != 0) {
    records.push_back(GroupRecord{m_pid, m_start_time, m_session});
    roots.push_back(m_pid);
  }
  // The cgroup holds every process the child started, in whatever group or tree it now is.
  if (signal == SIGKILL) kill_child_cgroup(m_cgroup);
  if (!records.empty()) {
    if (signal == SIGKILL) {
      // The whole tree, stopped first: a descendant in a group of its own ends too.
      kill_tree(records, roots);
    } else {
      for (const pid_t pid : live_descendants(records)) ::kill(pid, signal);
    }
  }
  // For the same reason the group and the pid are not signalled after the status is in.
  if (m_status) return;
  if (::kill(-m_pid, signal) != 0) {
    // The group may be gone while the child itself still runs; the pidfd reaches exactly that child.
    if (m_pidfd) {
      ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), signal, nullptr, 0);
    } else {
      ::kill(m_pid, signal);
    }
  }
}

// Has to run while the child is uncollected, because the search starts from its record. What it
// finds is kept in m_escaped, so that a later kill_group can reach groups that left the child's
// own.
void Process::remember_descendants() {
  if (m_pid <= 0 || m_status || m_start_time == 0) return;
  std::vector<GroupRecord> records = m_escaped;
  records.push_back(GroupRecord{m_pid, m_start_time, m_session});
  for (auto& record : escaped_groups(records)) m_escaped.push_back(record);
}

std::optional<ExitStatus> Process::try_wait() {
  if (m_status) return m_status;
  if (m_pid <= 0) return std::nullopt;
  int raw = 0;
  // Answers 0 while the child is still running, which leaves the status empty.
  const pid_t got = ::waitpid(m_pid, &raw, WNOHANG);
  if (got == m_pid) m_status = decode_status(raw);
  // There is no such child left to collect, so a default status is stored; otherwise callers would
  // wait for an exit that cannot be reported.
  if (got < 0 && errno == ECHILD) m_status = ExitStatus{};
  return m_status;
}

// The status is stored on first collection and repeated afterwards, so a second call does not wait
// on a pid that may have been reused.
ExitStatus Process::wait() {
  if (m_status) return *m_status;
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(m_pid, &raw, 0);
  } while (got < 0 && errno == EINTR);
  m_status = got == m_pid ? decode_status(raw) : ExitStatus{};
  return *m_status;
}

// Checks before looking at the clock, so a timeout of 0 still notices a child that has already
// ended.
std::optional<ExitStatus> Process::wait_for(std::int64_t timeout_ms) {
  const std::int64_t deadline = monotonic_ms() + timeout_ms;
  while (true) {
    if (auto status = try_wait()) return status;
    const std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return std::nullopt;
    // A pidfd becomes readable when the process ends, so poll wakes at once; without one the loop
    // looks again every 10 ms or sooner. An interrupted wait just recomputes the time left.
    if (m_pidfd) {
      pollfd entry{m_pidfd.get(), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<std::int64_t>(left, 10) * 1000));
    }
  }
}

// With no pid left, neither the destructor nor kill_group touches the child. The pipe ends are not
// closed here.
void Process::detach() {
  m_pid = -1;
  m_pidfd.reset();
  m_escaped.clear();
  m_cgroup.clear();  // what runs there now ends with the program's cgroups, not with this object
}

// Input and both outputs share one loop: writing all input first could deadlock with a child that
// is itself blocked on a full output pipe. A negative timeout means no limit.
Result<CapturedRun> run_capture(SpawnOptions options, std::int64_t timeout_ms, std::string_view input) {
  options.stdin_mode = input.empty() ? Stdio::Null : Stdio::Pipe;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  Process process = TRY(Process::spawn(options));
  CapturedRun run;
  const std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  std::size_t input_done = 0;
  if (input.empty()) process.stdin_pipe().reset();
  // A blocking write of more than the pipe has room for would hold up the loop, and with it the
  // reading of output and the deadline.
  if (process.stdin_pipe()) ::fcntl(process.stdin_pipe().get(), F_SETFL, O_NONBLOCK);
  char buffer[65536];
  while (process.stdout_pipe() || process.stderr_pipe() || process.stdin_pipe()) {
    pollfd fds[3];
    int count = 0;
    // Runs parallel to fds, so that a ready slot leads back to the pipe to close.
    UniqueFd* owners[3];
    for (UniqueFd* fd : {&process.stdout_pipe(), &process.stderr_pipe()}) {
      if (!*fd) continue;
      fds[count] = {fd->get(), POLLIN, 0};
      owners[count++] = fd;
    }
    if (process.stdin_pipe()) {
      fds[count] = {process.stdin_pipe().get(), POLLOUT, 0};
      owners[count++] = &process.stdin_pipe();
    }
    int wait = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - monotonic_ms();
      if (left <= 0) {
        run.timed_out = true;
        break;
      }
      wait = static_cast<int>(left);
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), wait);
    // After an interruption the revents are still the zeros set above, so the pass below does
    // nothing and the loop polls again.
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &process.stdin_pipe()) {
        const ssize_t put = ::write(fds[i].fd, input.data() + input_done, input.size() - input_done);
        if (put > 0) input_done += static_cast<std::size_t>(put);
        // A lasting error such as EPIPE means the child takes no more input; the rest is given up
        // and its output is still collected.
        if (put < 0 && errno != EAGAIN && errno != EINTR) input_done = input.size();
        // Closing the pipe is how the child learns that its input has ended.
        if (input_done >= input.size()) process.stdin_pipe().reset();
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (owners[i] == &process.stdout_pipe() ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // An ended or failed stream leaves the poll set, and the loop stops when all three are
        // closed.
        owners[i]->reset();
      }
    }
  }
  if (run.timed_out) {
    // Output gathered before the deadline stays in the result.
    process.kill_group(SIGKILL);
    run.status = process.wait();
    return run;
  }
  // Closed pipes do not prove an exit, as a child can close its outputs and run on. It gets what
  // remains of the same deadline, at least one check.
  if (deadline >= 0) {
    auto status = process.wait_for(std::max<std::int64_t>(0, deadline - monotonic_ms()));
    if (!status) {
      run.timed_out = true;
      process.kill_group(SIGKILL);
      status = process.wait();
    }
    run.status = *status;
  } else {
    run.status = process.wait();
  }
  return run;
}

// Prefers the system's wording for a known errno. A program missing from PATH has no errno of its
// own and borrows the text of ENOENT.
std::string spawn_error_text(const AppError& error) {
  if (const auto& cause = error.io_cause()) {
    return cause->os_errno != 0 ? IoError::from_errno(cause->os_errno).text : cause->text;
  }
  if (error.kind() == ErrorKind::NotFound) return IoError::from_errno(ENOENT).text;
  return app_error_message(error);
}

}  // namespace zolt::base
