/*
 * Opens and sizes pseudo-terminals, and ends what runs on them, by single child or by whole group.
 * Failed system calls in the first part come back as errno's text; the signalling part reports no
 * failures.
 */
#include "terminals/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zolt::terminals {

namespace {

std::string errno_text(int err) { return IoError::from_errno(err).text; }

}  // namespace

std::expected<PtyPair, std::string> open_pty(std::uint16_t rows, std::uint16_t cols) {
  PtyPair pair;
  pair.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master) return std::unexpected(errno_text(errno));
  // The slave cannot be opened until it is unlocked, so this comes before the open below.
  if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) {
    return std::unexpected(errno_text(errno));
  }
  char name[128];
  if (::ptsname_r(pair.master.get(), name, sizeof name) != 0) return std::unexpected(errno_text(errno));
  if (auto resized = resize_pty(pair.master.get(), rows, cols); !resized) return std::unexpected(resized.error());
  pair.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave) return std::unexpected(errno_text(errno));
  return pair;
}

std::expected<void, std::string> resize_pty(int master_fd, std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_fd, TIOCSWINSZ, &size) != 0) return std::unexpected(errno_text(errno));
  return {};
}

void ChildKiller::signal(int sig) const {
  // Without a pidfd the plain pid is used; zero or less would make ::kill address whole groups.
  if (m_pidfd) {
    ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), sig, nullptr, 0);
  } else if (m_pid > 0) {
    ::kill(m_pid, sig);
  }
}

bool ChildKiller::exited() const {
  // Exit cannot be seen without a pidfd, so kill() then waits its full time and sends SIGKILL.
  if (!m_pidfd) return false;
  pollfd entry{m_pidfd.get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void ChildKiller::kill() {
  signal(SIGHUP);
  // Five checks with four sleeps between them: 4 x 50 = 200 ms at most.
  for (int check = 0; check < 5; ++check) {
    if (check > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (exited()) return;
  }
  signal(SIGKILL);
}

ProcessGroupGuard ProcessGroupGuard::for_child(pid_t pid) {
  ProcessGroupGuard guard;
  // A group of 1 would turn into ::kill(-1), which signals every process it may.
  if (pid >= 2 && ::getpgid(pid) == pid) guard.m_group = pid;
  return guard;
}

ProcessGroupGuard& ProcessGroupGuard::operator=(ProcessGroupGuard&& other) noexcept {
  if (this != &other) {
    kill_now();
    m_group = std::exchange(other.m_group, std::nullopt);
  }
  return *this;
}

void ProcessGroupGuard::kill_now() {
  // Disarmed first, so a second call or the destructor signals nothing.
  if (auto group = disarm()) ::kill(-*group, SIGKILL);
}

}  // namespace zolt::terminals
