// Opening zolt.db: settings, the backup before an upgrade, the migrations, and setting a broken file aside.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/connection.h"

namespace zolt::store {

// What a failed db_open hands back.
struct DbOpenError {
  std::string path;
  AppError error;
  // The backup this call wrote before it failed, if any.
  std::optional<std::string> backup;
};

struct DbOpenOptions {
  // Called inside each migration's transaction just before its commit (tests stop there to crash).
  std::function<void(std::uint32_t number)> before_commit;
};

// Opens (creating it and its folders when missing), configures and fully migrates the database.
std::expected<Connection, DbOpenError> db_open(const std::string& path, const DbOpenOptions& options = {});

// Moves the file and its -wal, -shm and -journal companions to "<name>.broken-<time>"; answers the
// new path of the main file, or nothing when there was no file.
Result<std::optional<std::string>> set_aside_database(const std::string& path);

// Shows the fatal "could not open its database" message (and prints it to standard error).
void show_db_fatal_error(const DbOpenError& error);

// The fatal message itself.
std::string db_fatal_error_text(const DbOpenError& error);

// UTC time as YYYYMMDD-HHMMSS-mmm.
std::string timestamp_for_file_name(std::uint64_t ms);

// The path whose file name has `suffix` appended ("zolt.db" when the path has no file name).
std::string path_with_suffix(const std::string& path, const std::string& suffix);

// The backup files of the database, newest first.
std::vector<std::string> list_backups(const std::string& path);

// Wall-clock milliseconds since the Unix epoch; 0 when the clock reads before the epoch.
std::uint64_t wall_clock_ms();

}  // namespace zolt::store
