#include "composer/verification.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/code_points.h"
#include "base/process.h"
#include "base/time.h"
#include "base/unicode.h"
#include "core/child_environment.h"

namespace zolt::composer {

namespace {

constexpr std::size_t kChunk = 8192;
// How often the groups below a running command are looked for.
constexpr std::int64_t kDescendantLookMs = 500;
constexpr std::int64_t kPollMs = 100;

// Reads what one pipe has now; closes it at its end or on an error.
void drain(base::UniqueFd& fd, std::string& buffer) {
  char chunk[kChunk];
  const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
  if (got > 0) {
    append_bounded(buffer, std::string_view(chunk, static_cast<std::size_t>(got)));
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  fd.reset();
}

// Waits up to `timeout_ms` for output on the open pipes and reads it.
void pump(base::UniqueFd& out, base::UniqueFd& err, std::string& buffer, std::int64_t timeout_ms) {
  pollfd fds[2];
  base::UniqueFd* owners[2];
  nfds_t count = 0;
  for (base::UniqueFd* fd : {&out, &err}) {
    if (!*fd) continue;
    fds[count] = {fd->get(), POLLIN, 0};
    owners[count++] = fd;
  }
  if (count == 0) {
    if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms * 1000));
    return;
  }
  const int ready = ::poll(fds, count, static_cast<int>(timeout_ms));
  if (ready <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) drain(*owners[i], buffer);
  }
}

// Whether the child has ended, asked without reaping it; an error counts as ended so that the caller
// goes on to reap (or learn that it cannot).
bool child_has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

Verification could_not_start(std::uint64_t started_ms, const std::string& text) {
  Verification result;
  result.startedMs = started_ms;
  result.output = "could not start: " + text;
  return result;
}

}  // namespace

void append_bounded(std::string& buffer, std::string_view chunk) {
  buffer.append(chunk);
  if (buffer.size() > kOutputTrimAt) buffer.erase(0, buffer.size() - kOutputKeep);
}

std::string finish_output(const std::string& buffer) {
  const std::string text = base::lossy_utf8(buffer);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  if (out.size() <= kOutputKeep) return out;
  std::size_t start = out.size() - kOutputKeep;
  while (start < out.size() && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) ++start;
  return out.substr(start);
}

std::vector<std::string> verification_environment() {
  std::vector<std::string> env;
  for (auto& entry : core::child_environment()) {
    // The program's own variables may carry tokens and keys; a build or test command has no use for them.
    if (entry.starts_with("ZOLT_")) continue;
    env.push_back(std::move(entry));
  }
  return env;
}

Verification run_shell_command(const std::string& command, const std::string& folder, std::uint64_t limit_secs,
                               const ShellRunOptions& options) {
  const std::int64_t start = base::monotonic_ms();
  const std::uint64_t started_ms = static_cast<std::uint64_t>(base::now_ms_clamped());
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return could_not_start(started_ms, std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return could_not_start(started_ms, std::strerror(ENOTDIR));

  base::SpawnOptions spawn;
  spawn.argv = {"/bin/sh", "-c", std::string(base::trim_unicode_white_space(command))};
  spawn.env = verification_environment();
  spawn.cwd = folder;
  spawn.stdin_mode = base::Stdio::Null;
  spawn.stdout_mode = base::Stdio::Pipe;
  spawn.stderr_mode = base::Stdio::Pipe;
  auto spawned = base::Process::spawn(spawn);
  if (!spawned) return could_not_start(started_ms, app_error_message(spawned.error()));
  base::Process& child = *spawned;
  const pid_t pid = child.pid();
  if (options.on_started) options.on_started(pid);

  std::string buffer;
  base::UniqueFd& out = child.stdout_pipe();
  base::UniqueFd& err = child.stderr_pipe();
  std::optional<base::ExitStatus> status;
  bool timed_out = false;
  const std::int64_t limit_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(limit_secs, 1u << 30)) * 1000;
  const auto ending = [&] {
    if (options.on_ending) options.on_ending();
  };
  std::int64_t next_look = start + kDescendantLookMs;
  while (true) {
    if (child_has_ended(pid)) {
      ending();
      status = child.try_wait();
      if (!status) status = child.wait();
      break;
    }
    if (base::monotonic_ms() - start > limit_ms) {
      child.kill_group(SIGKILL);
      ending();
      status = child.wait();
      timed_out = true;
      break;
    }
    if (base::monotonic_ms() >= next_look) {
      // Groups made below the shell (coreutils `timeout`) are noted while the shell still runs: once it
      // ends they are orphaned and no longer found below it.
      child.remember_descendants();
      next_look = base::monotonic_ms() + kDescendantLookMs;
    }
    pump(out, err, buffer, kPollMs);
  }
  // The command has ended; whatever it left behind may still hold the pipes. Read on for a short
  // grace, then stop waiting and end the rest of its process group.
  const std::int64_t grace_end = base::monotonic_ms() + options.pipe_grace_ms;
  while ((out || err) && base::monotonic_ms() < grace_end) {
    pump(out, err, buffer,
         std::min<std::int64_t>(kPollMs, std::max<std::int64_t>(grace_end - base::monotonic_ms(), 0)));
  }
  if ((out || err) && pid > 1) {
    ::kill(-pid, SIGKILL);
    child.kill_group(SIGKILL);  // and the groups noted below it
  }

  Verification result;
  result.startedMs = started_ms;
  result.output = finish_output(buffer);
  result.durationMs = static_cast<std::uint64_t>(std::max<std::int64_t>(base::monotonic_ms() - start, 0));
  result.timedOut = timed_out;
  if (!timed_out && status && status->signal == 0 && status->code >= 0) result.exitCode = status->code & 0xff;
  result.passed = !timed_out && result.exitCode && *result.exitCode == 0;
  return result;
}

}  // namespace zolt::composer
