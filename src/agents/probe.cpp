/*
 * Starts a program with both output streams on pipes, polls until it exits or its time runs out,
 * and reports how it ended. One thread per pipe reads to the end and hands its whole buffer over
 * through a slot shared with the caller under a mutex. The readers must run before the polling
 * starts, and the buffers are collected after the exit, each under its own deadline. Caller and
 * reader share ownership of the slot, so the caller can give up on a pipe whose reader is still
 * blocked.
 */
#include "agents/probe.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"

namespace zolt::agents {

namespace {

// A one-shot hand-over of a reader's whole buffer.
struct PipeSlot {
  std::mutex mutex;
  std::condition_variable ready;
  // Unset means the reader has not finished; a stream that ended without output holds an empty
  // string instead.
  std::optional<std::string> data;
};

// Reads the pipe to its end (or a read error) and hands the buffer over at once.
void pipe_reader(base::UniqueFd fd, const std::shared_ptr<PipeSlot>& slot) {
  std::string buffer;
  char chunk[8192];
  while (true) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    // A signal that interrupts the read is no end of the stream, so the read is repeated; any
    // other error keeps what was read so far.
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  fd.reset();
  std::lock_guard lock(slot->mutex);
  slot->data = std::move(buffer);
  slot->ready.notify_all();
}

// Waits for the buffer until `deadline_ms` (monotonic); empty when it does not arrive in time.
std::string collect_pipe(const std::shared_ptr<PipeSlot>& slot, std::int64_t deadline_ms) {
  std::unique_lock lock(slot->mutex);
  // A deadline already passed gives a wait of zero, which still picks up a buffer that is ready.
  const auto left = std::chrono::milliseconds(std::max<std::int64_t>(0, deadline_ms - base::monotonic_ms()));
  // On a timeout partial output is not available, because the reader stores its buffer only once,
  // at the end.
  if (!slot->ready.wait_for(lock, left, [&] { return slot->data.has_value(); })) return {};
  return base::lossy_utf8(*slot->data);
}

// Gives an empty name for a number not listed, such as a real-time signal; the status text then
// shows the number alone.
std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGPWR: return "SIGPWR";
    case SIGSYS: return "SIGSYS";
    default: return {};
  }
}

Result<std::shared_ptr<PipeSlot>> start_reader(const char* name, base::UniqueFd& fd) {
  auto slot = std::make_shared<PipeSlot>();
  // The shared pointer keeps the closure copyable and lets it move the descriptor out without
  // being mutable.
  auto shared_fd = std::make_shared<base::UniqueFd>(std::move(fd));
  TRY(base::start_thread(name, [shared_fd, slot] { pipe_reader(std::move(*shared_fd), slot); }));
  return slot;
}

}  // namespace

std::string exit_status_text(const base::ExitStatus& status) {
  // Signal 0 stands for a normal exit, and only then is the code reported.
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  std::string text = fmt::format("signal: {}", status.signal);
  const auto name = signal_name(status.signal);
  if (!name.empty()) text += fmt::format(" ({})", name);
  if (status.core_dumped) text += " (core dumped)";
  return text;
}

std::expected<ProbeOutput, std::string> run_probe(const std::string& program, const std::vector<std::string>& args,
                                                  const ProbeLimits& limits) {
  base::SpawnOptions options;
  options.argv.reserve(args.size() + 1);
  // A bare name would be looked up on PATH; the probe always runs the path it was given.
  options.argv.push_back(program.find('/') == std::string::npos ? "./" + program : program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // A program that asks for input meets the end of file at once instead of waiting for a terminal.
  options.stdin_mode = base::Stdio::Null;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Pipe;
  auto spawned = base::Process::spawn(options);
  if (!spawned) return std::unexpected(base::spawn_error_text(spawned.error()));
  base::Process process = std::move(*spawned);

  // Reading has to begin before the wait below: a program that fills a pipe nobody drains would
  // block and never exit.
  auto out_slot = start_reader("zolt-probe-out", process.stdout_pipe());
  // If the first reader failed, its error is copied here, so one condition covers both and the
  // second thread is not started.
  auto err_slot = out_slot ? start_reader("zolt-probe-err", process.stderr_pipe()) : out_slot;
  if (!out_slot || !err_slot) {
    process.kill_group(SIGKILL);
    process.wait();
    return std::unexpected(app_error_message(out_slot ? err_slot.error() : out_slot.error()));
  }
  const std::int64_t start = base::monotonic_ms();

  std::optional<base::ExitStatus> status;
  while (!(status = process.try_wait())) {
    // The limit is tested once per poll, so with the defaults the kill comes at the first check
    // after 10000 ms, not exactly then.
    if (base::monotonic_ms() - start > limits.timeout_ms) {
      // The whole group goes, so no descendant lives on holding the pipes; the program is reaped.
      process.kill_group(SIGKILL);
      process.wait();
      return std::unexpected(fmt::format("no answer within {}s", limits.timeout_ms / 1000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(limits.poll_ms));
  }

  ProbeOutput output;
  // With the defaults, an exit at 2000 ms leaves until 10000 ms, while an exit at 9800 ms leaves
  // until 10800 ms. The wait is used up only when something still holds the pipe open after the
  // exit.
  const std::int64_t stdout_deadline =
      std::max(start + limits.timeout_ms, base::monotonic_ms() + limits.min_stdout_wait_ms);
  output.out = collect_pipe(*out_slot, stdout_deadline);
  // This wait starts after standard output was collected, so the two waits add up.
  output.err = collect_pipe(*err_slot, base::monotonic_ms() + limits.stderr_wait_ms);
  output.status_text = exit_status_text(*status);
  output.success = status->signal == 0 && status->code == 0;
  return output;
}

}  // namespace zolt::agents
