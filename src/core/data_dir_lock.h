// One running instance per data directory: an exclusive lock on "<data>/zolt.lock", held for the
// program's life. Only the holder may repair what a crash left in the database, so a second start
// never touches the rows of an instance that is alive.
#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace zolt::core {

inline constexpr const char* kLockFileName = "zolt.lock";

struct LockFailure {
  bool busy = false;  // another process holds it; otherwise the file could not be opened or locked
  std::string text;
};

// Opens (creating it 0600, close-on-exec, never through a link) and locks the data directory's lock file.
// While another process holds it, tries again every 50 ms for up to `wait_ms` (an instance that is
// closing lets go within moments).
std::expected<base::UniqueFd, LockFailure> lock_data_dir(const std::string& data_dir, int wait_ms = 0);

// The process-wide hold on the lock: kept from the set-up hook until the shut-down lets it go.
void hold_data_dir_lock(base::UniqueFd fd);
void release_data_dir_lock();

// What a second start says when the running instance would not take it over and holds the lock.
std::string data_dir_busy_text(const std::string& data_dir);

// What a start says when the lock file cannot be opened or locked at all (a link in its place, a
// folder without write access).
std::string data_dir_lock_failed_text(const std::string& data_dir, const std::string& reason);

}  // namespace zolt::core
