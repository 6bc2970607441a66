/*
 * Checks how a database file is opened, migrated, backed up, refused or moved aside, using real
 * files in a temporary folder. The usual pattern is to build a file in a chosen state with a plain
 * connection, close it, call db_open, and then inspect the database, the backups and the error.
 * Migration goes one version at a time, each in its own transaction, after a backup named for the
 * version found. A failure therefore leaves the last finished version, and the error carries the
 * path of the backup if one was made.
 */
#include "store/db_open.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "db_helpers.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::store {
namespace {

namespace fs = std::filesystem;
using test::make_database_at;
using test::query;
using test::TempDir;
using test::user_version;

std::string name_of(const std::string& path) {
  return fs::path(path).filename().string();
}

TEST(DbOpen, CreatesMissingFoldersAndAFullyMigratedFileWithoutBackup) {
  TempDir dir;
  const std::string path = dir / "a/b/zolt.db";
  auto connection = db_open(path);
  ASSERT_TRUE(connection.has_value()) << app_error_message(connection.error().error);
  // The number is written out here and in other tests, so adding a migration means raising them
  // along with kSchemaVersion.
  EXPECT_EQ(query(*connection, "PRAGMA user_version"), 10);
  // SQLite keeps this setting per connection and not in the file, so db_open has to turn it on
  // each time.
  EXPECT_EQ(query(*connection, "PRAGMA foreign_keys"), 1);
  // The helper query reads integers only, so the text answer needs its own statement, stepped to
  // its row before the column is read.
  auto mode = connection->prepare("PRAGMA journal_mode").value();
  ASSERT_TRUE(mode.step().value());
  EXPECT_EQ(mode.text(0).value(), "wal");
  EXPECT_TRUE(list_backups(path).empty());
}

TEST(DbOpen, CurrentFileIsOpenedWithoutBackup) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  // The returned connection is a temporary and closes at the end of the statement, so the next
  // open finds a finished file at the current version.
  ASSERT_TRUE(db_open(path).has_value());
  auto again = db_open(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(list_backups(path).empty());
}

// Each older version gets exactly one backup named after it and ends at 10 with its rows intact.
TEST(DbOpen, EveryOlderVersionMigratesToTenKeepingItsRows) {
  for (std::uint32_t version = 1; version < kSchemaVersion; ++version) {
    SCOPED_TRACE("from version " + std::to_string(version));
    // A new folder for each version keeps the count of backups below at one.
    TempDir dir;
    const std::string path = dir / "zolt.db";
    // Applies the migrations without db_open, so no backup exists before the call under test.
    make_database_at(path, version);
    {
      // The block closes this connection before db_open starts on the same file.
      auto old = Connection::open(path).value();
      ASSERT_TRUE(old.exec_script("INSERT INTO settings VALUES ('user', 'k', '1', 5);"
                                  "INSERT INTO audit_log (ts_ms, actor, action) VALUES (7, 'user', 'git.push')")
                      .has_value());
      // The bookmarks table first exists at version 4.
      if (version >= 4) {
        ASSERT_TRUE(old.exec_script("INSERT INTO bookmarks (label, kind, content, created_ms) "
                                    "VALUES ('l', 'note', 'c', 1)")
                        .has_value());
      }
    }
    auto opened = db_open(path);
    ASSERT_TRUE(opened.has_value()) << app_error_message(opened.error().error);
    EXPECT_EQ(query(*opened, "PRAGMA user_version"), 10);
    EXPECT_EQ(query(*opened, "SELECT count(*) FROM settings WHERE key = 'k' AND value = '1'"), 1);
    EXPECT_EQ(query(*opened, "SELECT count(*) FROM audit_log WHERE action = 'git.push'"), 1);
    if (version >= 4) {
      EXPECT_EQ(query(*opened, "SELECT count(*) FROM bookmarks"), 1);
    }
    // The helper fails the test and returns -1 when the table is missing, so 0 means that it is
    // there and empty.
    EXPECT_EQ(query(*opened, "SELECT count(*) FROM memory_entries"), 0);

    const auto backups = list_backups(path);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(name_of(backups[0]).starts_with("zolt.db.backup-"));
    EXPECT_TRUE(name_of(backups[0]).ends_with("-v" + std::to_string(version)));
    // The copy must still be at the old version, which shows it was taken before the first
    // migration ran.
    EXPECT_EQ(user_version(backups[0]), version);
  }
}

TEST(DbOpen, NewerFileIsRefusedUntouched) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  make_database_at(path, 10);
  {
    auto connection = Connection::open(path).value();
    // WAL mode is recorded in the file, so it is set beforehand. 12 is simply a version above the
    // 10 this build knows.
    ASSERT_TRUE(connection.exec_script("PRAGMA journal_mode = WAL; PRAGMA user_version = 12").has_value());
  }
  // Read after the connection has closed, so that the bytes compared below can differ only through
  // db_open.
  const std::string before = test::file_text(path);
  auto opened = db_open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error.kind(), ErrorKind::Internal);
  EXPECT_EQ(opened.error().error.text(),
            "database schema v12 is newer than this build supports (v10); refusing to open. Run the newer "
            "ZOLTMIRVA build, or restore a backup taken before it migrated this file.");
  EXPECT_FALSE(opened.error().backup.has_value());
  EXPECT_EQ(test::file_text(path), before);
  EXPECT_TRUE(list_backups(path).empty());
  EXPECT_EQ(user_version(path), 12);
}

TEST(DbOpen, EmptyFileAtVersionZeroGetsNoBackup) {
  TempDir dir;
  // SQLite takes a file of zero bytes as an empty database at version 0. There is nothing in it to
  // keep, hence no backup.
  const std::string path = dir.write("zolt.db", "");
  ASSERT_TRUE(db_open(path).has_value());
  EXPECT_TRUE(list_backups(path).empty());
  EXPECT_EQ(user_version(path), 10);
}

TEST(DbOpen, ForeignFileIsBackedUpAtVersionZeroAndTheClashingMigrationNamed) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  {
    auto connection = Connection::open(path).value();
    // The version stays 0 as in the empty file above, but now there is content, and that is what
    // calls for a backup.
    ASSERT_TRUE(connection.exec_script("CREATE TABLE settings (x TEXT)").has_value());
  }
  auto opened = db_open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error.kind(), ErrorKind::Internal);
  EXPECT_EQ(opened.error().error.text(), "migration 0001_init failed: table settings already exists");
  ASSERT_TRUE(opened.error().backup.has_value());
  EXPECT_TRUE(opened.error().backup->ends_with("-v0"));
  // The path in the error has to be the same string that list_backups gives, so a caller can use
  // either.
  EXPECT_EQ(list_backups(path), std::vector<std::string>{*opened.error().backup});
  auto connection = Connection::open(path).value();
  // The version moves only together with a finished migration, so it is still 0 after the failed
  // one.
  EXPECT_EQ(query(connection, "PRAGMA user_version"), 0);
  EXPECT_EQ(query(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'recent_projects'"), 0);
}

// Migration 6 adds three columns; when the second clashes, the first must not stay behind either.
TEST(DbOpen, MigrationFailingMidwayLeavesNoneOfItsStatements) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  make_database_at(path, 5);
  {
    auto connection = Connection::open(path).value();
    // Adds one of the columns of migration 6 ahead of time, so that its own ALTER TABLE fails on
    // the duplicate name.
    ASSERT_TRUE(connection.exec_script("ALTER TABLE composer_messages ADD COLUMN last_error TEXT").has_value());
  }
  auto opened = db_open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().error.text().starts_with("migration 0006_composer_delivery failed: "))
      << opened.error().error.text();
  EXPECT_TRUE(opened.error().backup.has_value());
  auto connection = Connection::open(path).value();
  EXPECT_EQ(query(connection, "PRAGMA user_version"), 5);
  // The column attempts would be found here if the statements had been committed one by one.
  EXPECT_EQ(query(connection, "SELECT count(*) FROM pragma_table_info('composer_messages') WHERE name = 'attempts'"),
            0);
}

// A process killed while it holds a migration's transaction leaves the previous version readable,
// and the next open finishes the job.
TEST(DbOpen, CrashInsideAMigrationLeavesTheOldVersionReadable) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  // At version 9 only migration 10 is left, the one the child stops in.
  make_database_at(path, 9);
  {
    // Closed before the fork, because an open SQLite connection must not be carried into a child
    // process.
    auto connection = Connection::open(path).value();
    ASSERT_TRUE(connection
                    .exec_script("PRAGMA journal_mode = WAL;"
                                 "INSERT INTO audit_log (ts_ms, actor, action) VALUES (1, 'app', 'kept')")
                    .has_value());
  }
  // The child writes one byte once it is inside the transaction, so the parent kills it at a known
  // point and not after a guessed delay.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    DbOpenOptions options;
    // Called with the number of a migration whose statements have run but are not yet committed.
    // Staying in the callback keeps the transaction open until the kill.
    options.before_commit = [&](std::uint32_t number) {
      if (number != 10) return;
      const char byte = 'x';
      (void)!::write(ready[1], &byte, 1);
      while (true) ::pause();
    };
    (void)db_open(path, options);
    ::_exit(3);
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child exits early, read returns 0 instead of 1. That works because the parent has
  // closed its own writing end; otherwise it would wait for ever.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never reached the last migration";
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, since its locks on the database last as long as the
  // process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells death by signal from a child that came back from db_open and left with code 3.
  ASSERT_TRUE(WIFSIGNALED(status));

  {
    // A plain connection looks first, because db_open would migrate the file and hide the state
    // the crash left.
    auto connection = Connection::open(path).value();
    EXPECT_EQ(query(connection, "PRAGMA user_version"), 9);
    EXPECT_EQ(query(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'memory_entries'"), 0);
    EXPECT_EQ(query(connection, "SELECT count(*) FROM audit_log WHERE action = 'kept'"), 1);
  }
  auto opened = db_open(path);
  ASSERT_TRUE(opened.has_value()) << app_error_message(opened.error().error);
  EXPECT_EQ(query(*opened, "PRAGMA user_version"), 10);
  EXPECT_EQ(query(*opened, "SELECT count(*) FROM audit_log WHERE action = 'kept'"), 1);
}

TEST(DbOpen, BackupNameTakenForTheCurrentMillisecondMovesOn) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  make_database_at(path, 7);
  // Occupy every name of the next second, so the backup must step past all of them.
  const std::uint64_t start = wall_clock_ms();
  std::set<std::string> taken;
  for (std::uint64_t t = start; t < start + 1000; ++t) {
    // write returns the full path, the same form list_backups gives, so the two can be compared
    // below.
    taken.insert(dir.write("zolt.db.backup-" + timestamp_for_file_name(t) + "-v7", ""));
  }
  auto opened = db_open(path);
  ASSERT_TRUE(opened.has_value());
  const auto backups = list_backups(path);
  // The 1000 occupied names count as backups too, so pruning leaves three of 1001.
  ASSERT_EQ(backups.size(), 3u);
  // Finds the one name the test did not write. Its version then shows it is a real copy, since the
  // others are empty files.
  const auto fresh = std::find_if(backups.begin(), backups.end(), [&](const auto& b) { return !taken.contains(b); });
  ASSERT_NE(fresh, backups.end());
  EXPECT_EQ(user_version(*fresh), 7);
}

TEST(DbOpen, PruningKeepsTheThreeNewestBackups) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  make_database_at(path, 3);
  // With the odd name and the new backup there are six, of which three must go.
  for (const char* old :
       {"20200101-000000-000-v1", "20210101-000000-000-v2", "20220101-000000-000-v2", "20230101-000000-000-v3"}) {
    dir.write(std::string("zolt.db.backup-") + old, "");
  }
  dir.write("zolt.db.backup-odd", "");  // any name with the prefix counts and sorts with the rest
  ASSERT_TRUE(db_open(path).has_value());
  const auto backups = list_backups(path);
  ASSERT_EQ(backups.size(), 3u);
  // Names are sorted in descending order and 'o' comes after the digits, so this one ranks above
  // all dated names.
  EXPECT_EQ(name_of(backups[0]), "zolt.db.backup-odd");
  EXPECT_TRUE(name_of(backups[1]).ends_with("-v3"));
  // Needed because the backup from 2023 ends in -v3 as well; without this the check above could be
  // met by the wrong file.
  EXPECT_NE(name_of(backups[1]), "zolt.db.backup-20230101-000000-000-v3");
  EXPECT_EQ(name_of(backups[2]), "zolt.db.backup-20230101-000000-000-v3");
}

// Backups stamped in the future (the clock went back since) must not push out the one just written.
TEST(DbOpen, PruningKeepsTheNewBackupWhenTheClockWentBack) {
  TempDir dir;
  const std::string path = dir / "zolt.db";
  make_database_at(path, 8);
  // By name alone these three would be the newest and fill all the places. The new backup must be
  // kept regardless, so the oldest of them, -v5, is removed.
  for (const char* future : {"20990101-000000-000-v5", "20990102-000000-000-v6", "20990103-000000-000-v7"}) {
    dir.write(std::string("zolt.db.backup-") + future, "");
  }
  auto opened = db_open(path);
  ASSERT_TRUE(opened.has_value());
  const auto backups = list_backups(path);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(name_of(backups[0]), "zolt.db.backup-20990103-000000-000-v7");
  EXPECT_EQ(name_of(backups[1]), "zolt.db.backup-20990102-000000-000-v6");
  // It is last because the list still sorts by name, and today's stamp is below those of 2099.
  EXPECT_TRUE(name_of(backups[2]).ends_with("-v8"));
  EXPECT_EQ(user_version(backups[2]), 8);
}

TEST(DbOpen, CorruptFileFailsAndASetAsideMakesRoomForAFreshOne) {
  TempDir dir;
  // Long enough to hold a header, but without the one SQLite expects, so the failure comes from
  // the database and not from reading the file.
  const std::string path = dir.write("zolt.db", std::string(8192, 'x'));
  auto opened = db_open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error.kind(), ErrorKind::Db);
  EXPECT_EQ(app_error_message(opened.error().error), "database error: file is not a database");
  EXPECT_FALSE(opened.error().backup.has_value());
  EXPECT_EQ(db_fatal_error_text(opened.error()),
            "ZOLTMIRVA could not open its database and has to quit.\n\nError: database error: file is not a "
            "database\n\nDatabase: " +
                path);

  auto target = set_aside_database(path);
  ASSERT_TRUE(target.has_value());
  // The outer result says whether the move worked, the inner optional whether there was a file to
  // move.
  ASSERT_TRUE(target->has_value());
  EXPECT_TRUE(name_of(**target).starts_with("zolt.db.broken-"));
  EXPECT_EQ(test::file_text(**target), std::string(8192, 'x'));

  // The broken file has left its path, so this open starts from nothing and runs all the
  // migrations.
  auto fresh = db_open(path);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(query(*fresh, "PRAGMA user_version"), 10);
}

TEST(DbOpen, SetAsideMovesTheCompanionsWithTheirSuffixes) {
  TempDir dir;
  const std::string path = dir.write("zolt.db", "main");
  // Different contents show that each companion landed under its own suffix and was not swapped
  // with another.
  dir.write("zolt.db-wal", "wal");
  dir.write("zolt.db-shm", "shm");
  auto target = set_aside_database(path);
  ASSERT_TRUE(target.has_value() && target->has_value());
  const std::string moved = **target;
  // The time of the move is unknown here, so only the length is compared with a sample name.
  EXPECT_EQ(name_of(moved).size(), std::string("zolt.db.broken-20260314-091502-077").size());
  EXPECT_EQ(test::file_text(moved), "main");
  EXPECT_EQ(test::file_text(moved + "-wal"), "wal");
  EXPECT_EQ(test::file_text(moved + "-shm"), "shm");
  // A companion that did not exist must not be made up at the new place.
  EXPECT_FALSE(fs::exists(moved + "-journal"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_FALSE(fs::exists(path + "-shm"));
}

TEST(DbOpen, SetAsideWithoutAFileDoesNothing) {
  TempDir dir;
  auto target = set_aside_database(dir / "zolt.db");
  ASSERT_TRUE(target.has_value());
  EXPECT_FALSE(target->has_value());
  // Nothing may be created either, such as an empty target.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DbOpen, FolderThatCannotBeCreatedIsAnIoError) {
  TempDir dir;
  const std::string file = dir.write("plain", "");
  // A plain file stands where a folder is needed, which fails whatever rights the user running the
  // test has.
  auto opened = db_open(file + "/sub/zolt.db");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error.kind(), ErrorKind::Io);
}

TEST(FileNames, TimestampsAndSuffixes) {
  EXPECT_EQ(timestamp_for_file_name(0), "19700101-000000-000");
  // 1,700,000,000 seconds is 22:13:20 UTC on 14 November 2023, and the remaining 123 become the
  // last group. The result does not follow the local time zone.
  EXPECT_EQ(timestamp_for_file_name(1'700'000'000'123), "20231114-221320-123");
  // The leap day of 2000, a century year that does have one.
  EXPECT_EQ(timestamp_for_file_name(951'782'400'000), "20000229-000000-000");
  EXPECT_EQ(timestamp_for_file_name(1'773'479'702'077), "20260314-091502-077");
  EXPECT_EQ(path_with_suffix("/data/zolt.db", "-wal"), "/data/zolt.db-wal");
  // A path that ends in a slash has no file name, so zolt.db is filled in before the suffix.
  EXPECT_EQ(path_with_suffix("/data/", "-wal"), "/data/zolt.db-wal");
  EXPECT_EQ(path_with_suffix("zolt.db", ".backup-x"), "zolt.db.backup-x");
}

}  // namespace
}  // namespace zolt::store
