/*
 * Takes an flock on the data directory's lock file and keeps its descriptor in a process-wide
 * slot, since the lock lasts only as long as the open file does. A caller first gets the
 * descriptor from lock_data_dir, then gives it to hold_data_dir_lock; dropping it in between would
 * end the lock. A failure tells a lock held elsewhere from a file that could not be used, and each
 * case has its own text for the user.
 */
#include "core/data_dir_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/unicode.h"

namespace zolt::core {

namespace {

// Guards g_held against a hold and a release running at once.
std::mutex g_held_lock;
base::UniqueFd g_held;

}  // namespace

std::expected<base::UniqueFd, LockFailure> lock_data_dir(const std::string& data_dir, int wait_ms) {
  const std::string path = data_dir + "/" + kLockFileName;
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return std::unexpected(LockFailure{false, fmt::format("{}: {}", base::lossy_utf8(path), std::strerror(errno))});
  }
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // LOCK_NB makes flock return at once, so the deadline can be checked between tries. With wait_ms
  // 0 the first busy answer is final; with 120, tries come at about 0, 50, 100 and 150 ms, because
  // the deadline is checked before the sleep.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      return std::unexpected(LockFailure{false, fmt::format("{}: {}", base::lossy_utf8(path), std::strerror(err))});
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(LockFailure{true, fmt::format("{} is held by another process", base::lossy_utf8(path))});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fd;
}

void hold_data_dir_lock(base::UniqueFd fd) {
  std::lock_guard lock(g_held_lock);
  g_held = std::move(fd);
}

void release_data_dir_lock() {
  std::lock_guard lock(g_held_lock);
  // Closing the only descriptor lets go of the lock; the file stays, so no later start races its removal.
  g_held.reset();
}

std::string data_dir_busy_text(const std::string& data_dir) {
  return fmt::format(
      "ZOLTMIRVA is already running with the data directory {}, and it did not take over this start.\n\n"
      "Close it first, or start this one with another data directory (ZOLT_DATA_DIR).",
      base::lossy_utf8(data_dir));
}

std::string data_dir_lock_failed_text(const std::string& data_dir, const std::string& reason) {
  return fmt::format(
      "ZOLTMIRVA cannot lock its data directory {}, so it cannot be sure that no other start is using it, and "
      "it stops here.\n\nError: {}\n\nRemove or repair the lock file {}, or start with another data directory "
      "(ZOLT_DATA_DIR).",
      base::lossy_utf8(data_dir), reason, kLockFileName);
}

}  // namespace zolt::core
