// The pseudo-terminal layer: a master/slave pair, the handles a running terminal keeps, and the
// guard that kills the child's process group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "base/unique_fd.h"
#include "terminals/input_queue.h"

namespace zolt::terminals {

struct PtyPair {
  base::UniqueFd master;
  base::UniqueFd slave;
};

// Opens a pseudo-terminal of `rows` x `cols` cells; the error is the system's text.
std::expected<PtyPair, std::string> open_pty(std::uint16_t rows, std::uint16_t cols);

// Sets the size of the terminal behind `master_fd` (the kernel then sends SIGWINCH to its foreground group).
std::expected<void, std::string> resize_pty(int master_fd, std::uint16_t rows, std::uint16_t cols);

// One descriptor behind its own lock.
struct LockedFd {
  explicit LockedFd(base::UniqueFd descriptor) : fd(std::move(descriptor)) {}
  std::mutex lock;
  base::UniqueFd fd;
};

// Ends the child: SIGHUP, then SIGKILL when it has not exited after about 200 ms. Only the child itself
// is signalled, through its pidfd, so a reused process id is never hit.
class ChildKiller {
 public:
  ChildKiller(pid_t pid, base::UniqueFd pidfd) : m_pid(pid), m_pidfd(std::move(pidfd)) {}
  void kill();
  // Whether the child has exited (it may not be reaped yet).
  bool exited() const;

 private:
  void signal(int sig) const;
  pid_t m_pid;
  base::UniqueFd m_pidfd;
};

struct PtyHandles {
  std::shared_ptr<LockedFd> master;  // resizing
  std::shared_ptr<InputHandle> input;  // typing, written out by the terminal's writer thread
  std::shared_ptr<ChildKiller> killer;
};

// The child's process group, armed only when the child leads its own group; dropping an armed guard
// sends SIGKILL to the whole group.
class ProcessGroupGuard {
 public:
  ProcessGroupGuard() = default;
  // Armed when `pid` is at least 2 and the system reports it as its own group's leader.
  static ProcessGroupGuard for_child(pid_t pid);
  ProcessGroupGuard(ProcessGroupGuard&& other) noexcept : m_group(std::exchange(other.m_group, std::nullopt)) {}
  ProcessGroupGuard& operator=(ProcessGroupGuard&& other) noexcept;
  ProcessGroupGuard(const ProcessGroupGuard&) = delete;
  ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;
  ~ProcessGroupGuard() { kill_now(); }

  bool armed() const { return m_group.has_value(); }
  std::optional<pid_t> group() const { return m_group; }
  // Stops guarding; answers the group id it held.
  std::optional<pid_t> disarm() { return std::exchange(m_group, std::nullopt); }
  // Sends SIGKILL to the group (if armed) and disarms.
  void kill_now();

 private:
  std::optional<pid_t> m_group;
};

}  // namespace zolt::terminals
