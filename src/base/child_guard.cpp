#include "base/child_guard.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/child_cgroups.h"
#include "base/child_guard_message.h"
#include "base/child_guard_records.h"
#include "base/process_groups.h"

namespace zolt::base {

namespace {

// The program's end of the socket; -1 without a supervisor. Close-on-exec, so no child holds it and
// its end comes exactly with the program's (an exec of a new program image included).
std::atomic<int> g_guard_fd{-1};
std::atomic<pid_t> g_guard_pid{0};
std::once_flag g_started;

// A full socket waits a moment for the supervisor; it never holds the caller longer.
constexpr int kSendWaitMs = 100;

void send_to_guard(const void* bytes, std::size_t size) {
  const int fd = g_guard_fd.load();
  if (fd < 0) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return;  // the supervisor is gone: the sweep at the next start remains
    pollfd entry{fd, POLLOUT, 0};
    ::poll(&entry, 1, kSendWaitMs);
  }
}

}  // namespace

Result<void> start_child_guard() {
  Result<void> result;
  std::call_once(g_started, [&] {
    // Before the fork, so the supervisor knows this run's cgroups too.
    (void)enable_child_cgroups();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
      result = std::unexpected(AppError::io(IoError::from_errno(errno)));
      return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      result = std::unexpected(AppError::io(IoError::from_errno(errno)));
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      ::close(fds[0]);
      run_child_guard_supervisor(fds[1]);
    }
    ::close(fds[1]);
    g_guard_pid = pid;
    g_guard_fd = fds[0];
  });
  return result;
}

bool child_guard_running() {
  return g_guard_fd.load() >= 0;
}

pid_t child_guard_pid() {
  return g_guard_pid.load();
}

void child_guard_record_in(const std::string& folder) {
  if (folder.size() > kGuardMaxPath) return;
  char buffer[sizeof(GuardMessage) + kGuardMaxPath];
  GuardMessage message;
  message.kind = GuardMessageKind::RecordFolder;
  std::memcpy(buffer, &message, sizeof message);
  std::memcpy(buffer + sizeof message, folder.data(), folder.size());
  send_to_guard(buffer, sizeof message + folder.size());
}

void child_guard_watch(pid_t leader, bool session) {
  if (g_guard_fd.load() < 0 || leader <= 1) return;
  const auto record = group_record_of(leader, session);
  GuardMessage message;
  message.kind = GuardMessageKind::Watch;
  message.session = session ? 1 : 0;
  message.group = leader;
  // A child that already ended is still sent, with no start time: members it left may remain.
  message.start_time = record ? record->start_time : 0;
  send_to_guard(&message, sizeof message);
}

int sweep_recorded_groups(const std::string& folder) {
  const UniqueFd fd = open_record_folder(folder);
  if (!fd) return 0;
  const auto records = read_group_records(fd.get());
  const int signalled = kill_groups(records);
  for (const auto& record : records) remove_group_record(fd.get(), record);
  return signalled;
}

}  // namespace zolt::base
