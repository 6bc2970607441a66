/*
 * Starts a program on a new pseudo-terminal and sets up the threads that serve it. spawn_terminal
 * opens the pty, starts the child with the environment and folder worked out by the helpers,
 * enters the session in the table, and then starts the waiter, reader, writer and forwarder
 * threads in that order. The threads share a chunk queue, an exit slot and a latch. Until the
 * entry is in the table, a failure kills and reaps the child on the spot; after that, the fail
 * lambda takes everything back.
 */
#include "terminals/spawn.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/thread.h"
#include "base/unicode.h"

extern char** environ;

namespace zolt::terminals {

namespace {

// An editable copy of this process's environment, so changes for a child never reach the process
// itself. Variables keep the order they were found in, and new ones go to the end.
class Environment {
 public:
  Environment() {
    for (char** entry = environ; entry && *entry; ++entry) {
      const std::string_view text(*entry);
      const std::size_t eq = text.find('=');
      // Only the first "=" separates, so "A=b=c" is A with the value "b=c". Entries without a name
      // or without "=" are not passed on.
      if (eq == std::string_view::npos || eq == 0) continue;
      m_vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
  }
  bool has(std::string_view name) const { return find(name) != m_vars.end(); }
  std::optional<std::string> get(std::string_view name) const {
    const auto found = find(name);
    if (found == m_vars.end()) return std::nullopt;
    return found->second;
  }
  void apply(const EnvChange& change) {
    const auto found = find(change.first);
    // A change without a value removes the variable, and removing one that is not there does
    // nothing. An empty string is a value and stays set.
    if (!change.second) {
      if (found != m_vars.end()) m_vars.erase(found);
    } else if (found != m_vars.end()) {
      found->second = *change.second;
    } else {
      m_vars.emplace_back(change.first, *change.second);
    }
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    out.reserve(m_vars.size());
    for (const auto& [name, value] : m_vars) out.push_back(name + "=" + value);
    return out;
  }

 private:
  using Vars = std::vector<std::pair<std::string, std::string>>;
  Vars::const_iterator find(std::string_view name) const {
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
      if (it->first == name) return it;
    }
    return m_vars.end();
  }
  Vars::iterator find(std::string_view name) {
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
      if (it->first == name) return it;
    }
    return m_vars.end();
  }
  Vars m_vars;
};

std::string account_shell() {
  // getpwuid returns storage that a later call may overwrite, so the shell is copied into a string
  // on return.
  const passwd* entry = ::getpwuid(::getuid());
  // An account shell that is missing, empty or not executable gives way to /bin/sh.
  if (entry && entry->pw_shell && *entry->pw_shell && ::access(entry->pw_shell, X_OK) == 0) return entry->pw_shell;
  return "/bin/sh";
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that does not exist sends the child to its home folder, as a terminal opened anywhere would.
std::string child_working_dir(const std::string& cwd, const std::vector<std::string>& env) {
  if (is_directory(cwd)) return cwd;
  // Looks in the child's environment and not in this process's own, so a HOME set by the request
  // is respected.
  for (const auto& entry : env) {
    if (entry.starts_with("HOME=")) return entry.substr(5);
  }
  const passwd* account = ::getpwuid(::getuid());
  return account && account->pw_dir ? account->pw_dir : "/";
}

Result<base::UniqueFd> duplicate(int fd) {
  // The copy refers to the same open file, but closes by itself when another program is executed,
  // so children started later do not inherit it.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  return base::UniqueFd(copy);
}

}  // namespace

std::vector<std::string> terminal_child_environment(const std::vector<EnvChange>& fixes,
                                                    const std::vector<EnvChange>& request_env) {
  Environment env;
  // The order decides who wins. SHELL is filled in only when missing and may still be changed by
  // the fixes; the TERM variables override the fixes; the request comes last and overrides them
  // all.
  if (!env.has("SHELL")) env.apply({"SHELL", account_shell()});
  for (const auto& change : fixes) env.apply(change);
  env.apply({"TERM", "xterm-256color"});
  env.apply({"COLORTERM", "truecolor"});
  env.apply({"TERM_PROGRAM", "zolt-code"});
  for (const auto& change : request_env) env.apply(change);
  return env.entries();
}

Result<TerminalInfo> spawn_terminal(const std::shared_ptr<TerminalTable>& table,
                                    const std::function<std::uint32_t()>& take_id, TerminalSpawnRequest request,
                                    std::optional<TerminalEventSink> channel,
                                    std::optional<TerminalEventSink> observer) {
  // Sizes below 2 are raised to 2, and the raised values are also what the returned info reports.
  const auto rows = std::max<std::uint16_t>(request.rows, 2);
  const auto cols = std::max<std::uint16_t>(request.cols, 2);
  auto pty = open_pty(rows, cols);
  if (!pty) return std::unexpected(AppError::terminal(fmt::format("could not open pty: {}", pty.error())));

  base::SpawnOptions options;
  options.argv.push_back(request.program);
  options.argv.insert(options.argv.end(), request.args.begin(), request.args.end());
  options.env = terminal_child_environment(request.fixes, request.env);
  // Needs options.env to be filled first, because the fallback folder is read from its HOME entry.
  options.cwd = child_working_dir(request.cwd, *options.env);
  options.stdin_fd = options.stdout_fd = options.stderr_fd = pty->slave.get();
  // Only the leader of a session can take a controlling terminal, so the next option depends on
  // this one. It is also what lets keys such as Ctrl+C reach the program as signals.
  options.new_session = true;
  options.controlling_tty = true;
  options.kill_on_drop = false;  // the group guard and the waiter own the child
  auto child = base::Process::spawn(options);
  if (!child) {
    return std::unexpected(
        AppError::terminal(fmt::format("could not start '{}': {}", request.program, app_error_message(child.error()))));
  }
  const pid_t pid = child->pid();
  ProcessGroupGuard group = ProcessGroupGuard::for_child(pid);
  // The child has its own copies by now. An open slave here would keep the terminal alive after
  // the last program left it, and the reader would not see the end of the output.
  pty->slave.reset();

  // Taken only once the child runs, so a failed start uses up no id.
  const std::uint32_t id = take_id();
  TerminalInfo info;
  info.id = id;
  info.title = std::move(request.title);
  info.program = request.program;
  info.args = request.args;
  info.cwd = base::lossy_utf8(request.cwd);
  info.agent = request.agent;
  info.agent_id = request.agent_id;
  if (pid > 0) info.pid = static_cast<std::uint32_t>(pid);
  info.started_ms = wall_ms();
  info.running = true;
  info.cols = cols;
  info.rows = rows;
  info.profile_id = request.profile_id;
  info.conversation_id = request.conversation_id;
  info.worktree_id = request.worktree_id;
  info.hook_token = request.hook_token;

  // The killer gets its own descriptor because the child object moves to the waiter thread later.
  // A pidfd keeps meaning this one process even if its number is reused. If the copy fails, the
  // killer gets an empty descriptor and the start goes on.
  auto pidfd = duplicate(child->pidfd());
  auto killer = std::make_shared<ChildKiller>(pid, pidfd ? std::move(*pidfd) : base::UniqueFd());
  auto reader = duplicate(pty->master.get());
  if (!reader) {
    // The kill must come before the wait, which could otherwise block for as long as the program
    // runs. The wait then collects the exit status, so no zombie is left.
    group.kill_now();
    child->wait();
    return std::unexpected(AppError::terminal(fmt::format("could not read pty: {}", app_error_message(reader.error()))));
  }
  auto writer = duplicate(pty->master.get());
  if (!writer) {
    group.kill_now();
    child->wait();
    return std::unexpected(AppError::terminal(fmt::format("could not write pty: {}", app_error_message(writer.error()))));
  }

  // The master's descriptors share one open file: non-blocking, so that input never waits on a program
  // that does not read (the reader and the writer poll instead).
  if (const int flags = ::fcntl(writer->get(), F_GETFL); flags >= 0) ::fcntl(writer->get(), F_SETFL, flags | O_NONBLOCK);
  auto input = std::make_shared<InputQueue>(std::move(*writer), table->input_queue_bytes);

  auto session = std::make_shared<TerminalSession>(info, std::move(channel), std::move(observer));
  session->pace->set_input_signal(table->input_elsewhere);
  {
    // The entry is in the table before any thread starts, so a thread that looks up the id can
    // find it however early it runs. The block ends the lock before the steps below, since fail
    // takes the same lock.
    TerminalEntry entry;
    entry.session = session;
    entry.handles = PtyHandles{std::make_shared<LockedFd>(std::move(pty->master)),
                               std::make_shared<InputHandle>(input), killer};
    entry.group = std::move(group);
    std::lock_guard lock(table->lock);
    table->entries.insert_or_assign(id, std::move(entry));
  }

  auto chunks = std::make_shared<ChunkQueue>();
  auto exit = std::make_shared<ExitSlot>();
  auto ended = std::make_shared<Latch>();
  // The threads get a weak reference, so a running terminal does not keep the table alive.
  std::weak_ptr<TerminalTable> weak_table = table;
  bool waiter_started = false;
  // Shared and not moved into the waiter's lambda, so that fail can still wait for the child when
  // that thread does not start.
  auto waiter = std::make_shared<base::Process>(std::move(*child));
  const auto fail = [&](const AppError& error) -> Result<TerminalInfo> {
    // Take the half-started terminal out and end its processes, so nothing is left running unseen.
    std::optional<TerminalEntry> removed;
    {
      std::lock_guard lock(table->lock);
      // Only the removal happens under the table lock; killing the group and dropping the handles
      // follow outside it. If the entry is already gone, extract gives an empty node and there is
      // nothing to kill here.
      if (auto node = table->entries.extract(id)) removed = std::move(node.mapped());
    }
    if (removed) removed->group.kill_now();
    removed.reset();
    // The forwarder is the last thread to start, so whenever this runs no one is taking chunks,
    // and the receiving side is closed on its behalf.
    chunks->close_receiver();
    ended->set();
    // Once the waiter thread has started, the process belongs to it and it does the waiting; doing
    // it here as well would use an object that may have been moved from.
    if (!waiter_started) waiter->wait();
    const auto& cause = error.io_cause();
    return std::unexpected(AppError::terminal(cause ? cause->text : app_error_message(error)));
  };

  if (auto started = base::start_thread(fmt::format("zolt-term-wait-{}", id),
                                        [waiter, exit, weak_table, id, ended] {
                                          wait_terminal_exit(std::move(*waiter), exit, weak_table, id, ended);
                                        });
      !started) {
    return fail(started.error());
  }
  waiter_started = true;
  // The lambda below is passed as a const object and has to be copied. A shared pointer allows
  // that, while the descriptor itself is still handed over by a move.
  auto reader_fd = std::make_shared<base::UniqueFd>(std::move(*reader));
  // The reader and the forwarder start at the program's priority and go to the background one while
  // their terminal floods (forward_terminal_output says why); the starter that gives them the
  // program's priority back afterwards is made here, at that priority.
  base::prepare_program_priority_starter();
  auto priority = std::make_shared<OutputPriority>();
  const auto read = [reader_fd, chunks, priority, pace = session->pace] {
    read_terminal_output(std::move(*reader_fd), chunks, priority, pace);
  };
  if (auto started = base::start_thread(fmt::format("zolt-term-read-{}", id), read); !started) {
    return fail(started.error());
  }
  if (auto started = base::start_thread(fmt::format("zolt-term-write-{}", id), [input] { input->run(); }); !started) {
    return fail(started.error());
  }
  // Holds the session itself but the table only weakly. The request's on_exit callback is moved
  // out here, so the request must not be used for it afterwards.
  ForwarderContext context{chunks, exit, session, std::move(request.on_exit), weak_table, id, ended,
                           table->timings.exit_wait_ms, priority};
  if (auto started = base::start_thread(
          fmt::format("zolt-term-fwd-{}", id),
          [context = std::move(context)]() mutable { forward_terminal_output(std::move(context)); });
      !started) {
    return fail(started.error());
  }
  // A snapshot from the time of the start: it says running even if the program has ended in the
  // meantime.
  return info;
}

}  // namespace zolt::terminals
