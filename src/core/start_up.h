// The set-up hook's steps before the application state exists: hand-over, the data directory's lock,
// the database (with its question) and the crash repairs. Shared by the program and its tests' helpers.
#pragma once

#include <optional>
#include <string>

#include "core/database_question.h"
#include "store/connection.h"

namespace zolt::core {

// How long a start waits for the lock of an instance that is just closing.
inline constexpr int kLockWaitMs = 3000;

struct OpenedDataDir {
  store::Connection connection;
  // The lock was taken (and is now held for the program's life), so the repairs ran.
  bool locked = false;
  // Said to the user once the window is up: the folder takes no writes (a full disk).
  std::optional<std::string> notice;
};

// Where the groups of the program's children are recorded for the next start's sweep.
std::string process_groups_folder(const std::string& data_dir);

// Hands the start over to a running instance (the process then ends with status 0); takes the data
// directory's lock; opens the database, asking the user when it cannot (ends with status 1 on no or on a
// second failure); and repairs what a crash left (children of an earlier run that still run included),
// only when the lock was free. When another process
// holds the lock the start says so and ends with status 1, before the database is touched.
OpenedDataDir open_data_dir(const std::string& data_dir, const std::optional<std::string>& open_path,
                            const DatabaseDialogs& dialogs, int lock_wait_ms = kLockWaitMs);

}  // namespace zolt::core
