#include "store/db_open.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/private_files.h"
#include "base/time.h"
#include "base/unique_fd.h"
#include "base/unicode.h"
#include "platform/dialogs.h"
#include "store/migrations.h"

namespace zolt::store {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string file_name_text(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.empty() ? std::string("zolt.db") : base::lossy_utf8(name);
}

bool exists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

std::unexpected<DbOpenError> failure(const std::string& path, AppError error,
                                     std::optional<std::string> backup = std::nullopt) {
  return std::unexpected(DbOpenError{path, std::move(error), std::move(backup)});
}

Result<void> configure(Connection& connection) {
  // journal_mode answers the mode it settled on as a row, so it is run as a query.
  auto journal = TRY(connection.prepare("PRAGMA journal_mode = WAL"));
  TRY(journal.run());
  // SQLite keeps this switch per connection, so each open must set it again, while WAL mode is
  // stored in the file. It has no effect inside a transaction, so it runs before the migrations.
  // Without it the ON DELETE CASCADE of agent_runs would do nothing.
  TRY(connection.exec_script("PRAGMA foreign_keys = ON"));
  connection.set_busy_timeout(kBusyTimeoutMs);
  return {};
}

// Copies the database to a fresh backup name and prunes old backups; answers the backup's path.
Result<std::string> back_up(Connection& connection, const std::string& path, std::uint32_t version) {
  std::uint64_t t = wall_clock_ms();
  std::string candidate;
  while (true) {
    // The version is the schema before the upgrade: time 0 at version 3 gives
    // "zolt.db.backup-19700101-000000-000-v3".
    candidate = path_with_suffix(path, fmt::format(".backup-{}-v{}", timestamp_for_file_name(t), version));
    if (!exists(candidate)) break;
    // A taken name moves the stamp on by one millisecond, because VACUUM INTO refuses a target
    // that already has content.
    ++t;
  }
  // VACUUM INTO includes changes still in the -wal file, which copying the main file would miss.
  // SQLite rejects it inside a transaction, so the backup comes before the first
  // Transaction::begin.
  auto vacuum = connection.prepare("VACUUM INTO ?1");
  Result<void> copied =
      vacuum ? vacuum->bind(1, base::lossy_utf8(candidate)) : Result<void>(std::unexpected(vacuum.error()));
  if (copied) copied = vacuum->run();
  if (copied) base::make_file_private(candidate);
  if (!copied) {
    return std::unexpected(AppError::internal(
        fmt::format("could not back up the database to {} before migrating, so it was not migrated: {}",
                    base::lossy_utf8(candidate), copied.error().text())));
  }
  // Keep the backup just written and the two newest others. Going by the names alone would delete the
  // new one whenever the clock was set back since an earlier backup.
  int others_kept = 0;
  for (const auto& backup : list_backups(path)) {
    if (backup == candidate) continue;
    // The list comes newest first, so of four other backups the first two stay and the last two
    // go.
    if (others_kept < 2) {
      ++others_kept;
      continue;
    }
    // A backup that cannot be deleted does not stop the upgrade.
    std::error_code ignored;
    fs::remove(backup, ignored);
  }
  return candidate;
}

}  // namespace

std::uint64_t wall_clock_ms() { return static_cast<std::uint64_t>(base::now_ms_clamped()); }

std::expected<Connection, DbOpenError> db_open(const std::string& path, const DbOpenOptions& options) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
      IoError cause = IoError::from_errno(error.value());
      cause.text = fmt::format("{}: {}", base::lossy_utf8(parent.string()), cause.text);
      return failure(path, AppError::io(std::move(cause)));
    }
  }
  // The file holds the audit log, sessions and bookmarks: it is the user's alone. SQLite gives its
  // -wal and -shm companions the mode of the main file, so setting that one first covers them.
  if (base::UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); !created) {
    // Reached when the exclusive open created nothing, usually because the database already
    // exists. Its mode and that of companions left by an earlier run are then tightened; a file
    // created just now already got 0600.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) base::make_file_private(path + suffix);
  }
  auto opened = Connection::open(path);
  if (!opened) return failure(path, opened.error());
  Connection connection = std::move(*opened);
  if (auto configured = configure(connection); !configured) return failure(path, configured.error());

  auto read_version = connection.query_int64("PRAGMA user_version");
  if (!read_version) return failure(path, read_version.error());
  const auto version = static_cast<std::uint32_t>(*read_version);
  // The unsigned cast also sends a negative user_version here: -1 becomes 4294967295 and is
  // refused.
  if (version > kSchemaVersion) {
    return failure(path, AppError::internal(fmt::format(
                             "database schema v{} is newer than this build supports (v{}); refusing to open. Run the "
                             "newer ZOLTMIRVA build, or restore a backup taken before it migrated this file.",
                             version, kSchemaVersion)));
  }
  if (version == kSchemaVersion) return connection;

  auto objects = connection.query_int64("SELECT count(*) FROM sqlite_master");
  if (!objects) return failure(path, objects.error());
  std::optional<std::string> backup;
  // A new file has no schema objects, so there is nothing to back up.
  if (*objects > 0) {
    auto written = back_up(connection, path, version);
    if (!written) return failure(path, written.error());
    backup = std::move(*written);
  }

  // A file at version 7 runs migrations 8, 9 and 10, which are kMigrations[7] to kMigrations[9].
  for (std::uint32_t number = version + 1; number <= kSchemaVersion; ++number) {
    const Migration& migration = kMigrations[number - 1];
    // The schema change and its version stamp commit together. If migration 9 fails, the file
    // stays at version 8 and the next open resumes at 9.
    auto transaction = Transaction::begin(connection);
    if (!transaction) return failure(path, transaction.error(), backup);
    if (auto applied = connection.exec_script(std::string(migration.sql)); !applied) {
      return failure(path,
                     AppError::internal(fmt::format("migration {} failed: {}", migration.name, applied.error().text())),
                     backup);
    }
    if (auto stamped = connection.exec_script(fmt::format("PRAGMA user_version = {}", number)); !stamped) {
      return failure(path, stamped.error(), backup);
    }
    if (options.before_commit) options.before_commit(number);
    if (auto committed = transaction->commit(); !committed) return failure(path, committed.error(), backup);
  }
  return connection;
}

Result<std::optional<std::string>> set_aside_database(const std::string& path) {
  if (!exists(path)) return std::optional<std::string>();
  const std::string target = path_with_suffix(path, ".broken-" + timestamp_for_file_name(wall_clock_ms()));
  if (::rename(path.c_str(), target.c_str()) != 0) {
    return std::unexpected(io_error_for_path(IoError::from_errno(errno), path));
  }
  // SQLite finds a companion by the main file's name plus the suffix, so each one keeps its suffix
  // on the new name and still belongs to the moved database.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string companion = path + suffix;
    if (!exists(companion)) continue;
    if (::rename(companion.c_str(), (target + suffix).c_str()) != 0) {
      return std::unexpected(io_error_for_path(IoError::from_errno(errno), companion));
    }
  }
  return std::optional<std::string>(target);
}

std::string db_fatal_error_text(const DbOpenError& error) {
  return fmt::format("ZOLTMIRVA could not open its database and has to quit.\n\nError: {}\n\nDatabase: {}",
                     app_error_message(error.error), base::lossy_utf8(error.path));
}

void show_db_fatal_error(const DbOpenError& error) {
  const std::string text = db_fatal_error_text(error);
  std::fprintf(stderr, "%s\n", text.c_str());
  platform::message_dialog(
      platform::MessageDialogRequest{.title = "ZOLTMIRVA", .message = text, .level = platform::MessageLevel::Error});
}

std::string timestamp_for_file_name(std::uint64_t ms) {
  // Civil date from a day count (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
  const std::int64_t days = static_cast<std::int64_t>(ms / 86'400'000) + 719'468;
  // Days now count from 1 March of year 0, which puts the leap day at the end of a counted year;
  // 400 years make 146097 days. For 2000-02-29 the day count is 730484, giving era 4, doe 146096,
  // yoe 399 and doy 365.
  const std::int64_t era = days / 146'097;
  const std::int64_t doe = days - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five from there has 153 days. With doy 365, mp
  // is 11 and day is 29; the next lines turn that into February and move the year from 1999 to
  // 2000.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint64_t second_of_day = (ms / 1000) % 86'400;
  // Zero-padded fields, largest unit first, make name order equal time order, which list_backups
  // depends on.
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", year, month, day, second_of_day / 3600,
                     (second_of_day / 60) % 60, second_of_day % 60, ms % 1000);
}

std::string path_with_suffix(const std::string& path, const std::string& suffix) {
  fs::path result(path);
  result.replace_filename(file_name_text(path) + suffix);
  return result.string();
}

std::vector<std::string> list_backups(const std::string& path) {
  const std::string prefix = file_name_text(path) + ".backup-";
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::vector<fs::path> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return {};
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (base::lossy_utf8(it->path().filename().string()).starts_with(prefix)) found.push_back(it->path());
  }
  // These paths share folder and prefix, so the timestamp decides the order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> newest_first;
  for (auto it = found.rbegin(); it != found.rend(); ++it) newest_first.push_back(it->string());
  return newest_first;
}

}  // namespace zolt::store
