// Start-up and exit with real files and processes: the data directory's lock between two processes, the
// repairs after a killed instance, the database question through a stand-in zenity, chat-file pruning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/process.h"
#include "core/chat_files.h"
#include "core/crash_repair.h"
#include "core/data_dir_lock.h"
#include "core/database_question.h"
#include "core/run.h"
#include "env_guard.h"
#include "store/audit.h"
#include "store/connection.h"
#include "store/db_open.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

namespace fs = std::filesystem;

const std::string kHelper = ZOLT_BINARY_DIR "/tests/core/lifecycle_start";
const std::string kFakeDialogs = ZOLT_SOURCE_DIR "/tests/fixtures/dialogs";

// Joins the first column of the result's rows, with a bar after each value: rows a and b give
// "a|b|", and no rows give an empty string. A statement that cannot be prepared gives its error in
// angle brackets, so a failed comparison shows the reason.
std::string query_text(store::Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return "<" + statement.error().text() + ">";
  std::string out;
  while (true) {
    auto row = statement->step();
    if (!row || !*row) break;
    auto value = statement->optional_text(0);
    // Text is tried first and an integer only when that read fails; a NULL becomes the word NULL,
    // so it cannot be mistaken for an empty text.
    if (!value) {
      auto number = statement->optional_int64(0);
      out += number && *number ? std::to_string(**number) : "NULL";
    } else {
      out += value->value_or("NULL");
    }
    out += "|";
  }
  return out;
}

// A helper start that keeps running: waits until it says it is ready.
struct RunningStart {
  // The helper prints "ready" only after it has taken the lock, opened the database and inserted
  // its open rows, so a test may rely on all three once the constructor is through.
  explicit RunningStart(const std::string& data_dir) {
    base::SpawnOptions options;
    options.argv = {kHelper, data_dir, "--open-work", "--hold"};
    options.stdout_mode = base::Stdio::Pipe;
    auto spawned = base::Process::spawn(options);
    EXPECT_TRUE(spawned.has_value());
    process.emplace(std::move(*spawned));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The text may arrive in pieces, so the search runs over everything collected so far. Each
    // poll waits at most 100 ms, which lets the loop notice the 20 second deadline even when the
    // helper stays silent.
    while (output.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{process->stdout_pipe().get(), POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      // Zero means that the helper closed its output, usually by exiting; waiting longer would
      // bring nothing, and the check below shows what it printed.
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(output.find("ready\n"), std::string::npos) << output;
  }
  // SIGKILL cannot be caught, so the helper gets no chance to close its rows. Waiting for the
  // process afterwards makes sure that it is gone, and its lock with it, before the test starts
  // the next one.
  void kill9() {
    ::kill(process->pid(), SIGKILL);
    process->wait();
  }
  std::optional<base::Process> process;
  std::string output;
};

// Runs the helper to its end and captures what it prints. The caller chooses PATH and so decides
// which zenity can be found: a folder that does not exist stands for a desktop without dialogs. If
// the run itself fails, an empty result is returned, so the caller's checks fail instead of
// reading a missing value.
base::CapturedRun run_start(const std::string& data_dir, const std::string& path_value,
                            std::vector<std::string> env = {}) {
  base::SpawnOptions options;
  options.argv = {kHelper, data_dir};
  env.push_back("PATH=" + path_value);
  env.push_back("HOME=" + data_dir);
  options.env = env;
  auto run = base::run_capture(options, 30'000);
  EXPECT_TRUE(run.has_value());
  return run ? *run : base::CapturedRun{};
}

TEST(DataDirLock, IsExclusiveAndNotInherited) {
  test::TempDir dir;
  auto first = lock_data_dir(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error().text;
  // Without this flag a program started by the lock's holder would inherit the descriptor and
  // could keep the file open after the holder has gone.
  EXPECT_TRUE(::fcntl(first->get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(::fcntl(first->get(), F_GETFL) & O_ACCMODE, O_RDWR);
  struct stat info{};
  ASSERT_EQ(::stat((dir / kLockFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto started = std::chrono::steady_clock::now();
  // The second attempt comes from the same process and must still be refused. It has to use up its
  // 150 ms before it reports busy, which the elapsed time below confirms.
  auto second = lock_data_dir(dir.path(), 150);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().busy);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

  // Closing the descriptor is all it takes to free the lock; the file itself need not be removed.
  first->reset();
  EXPECT_TRUE(lock_data_dir(dir.path()).has_value());
}

TEST(DataDirLock, NeverOpensThroughALink) {
  test::TempDir dir;
  const std::string outside = dir.write("outside/target", "keep");
  fs::create_directories(dir / "data");
  fs::create_symlink(outside, dir / ("data/" + std::string(kLockFileName)));
  auto locked = lock_data_dir(dir / "data");
  ASSERT_FALSE(locked.has_value());
  // Not busy: a lock file that cannot be opened is told apart from a lock that someone else holds,
  // and the start reports the two differently.
  EXPECT_FALSE(locked.error().busy);
  EXPECT_EQ(test::file_text(outside), "keep");
}

TEST(LifecycleStart, ASecondStartLeavesALiveInstanceAloneAndAKilledOneIsRepaired) {
  test::TempDir dir;
  const std::string data = dir / "data";
  // This instance stays alive with its rows open until kill9, so the second start meets a held
  // lock and the third one finds only what was left behind.
  RunningStart first(data);
  ASSERT_NE(first.output.find("locked=1"), std::string::npos);

  // No instance.json to hand over to, and the lock is taken: the second start says so and quits.
  const auto second = run_start(data, dir / "no-dialogs");
  EXPECT_EQ(second.status.code, 1) << second.err;
  EXPECT_NE(second.err.find("ZOLTMIRVA is already running with the data directory " + data), std::string::npos)
      << second.err;
  {
    auto connection = store::Connection::open(data + "/zolt.db");
    ASSERT_TRUE(connection.has_value());
    // NULL means that the run is still open: the second start must quit before the repairs, or it
    // would close the work of a living instance.
    EXPECT_EQ(query_text(*connection, "SELECT end_reason FROM agent_runs"), "NULL|");
    EXPECT_EQ(query_text(*connection, "SELECT state FROM composer_messages"), "delivering|");
    EXPECT_EQ(query_text(*connection, "SELECT session_id FROM worktrees"), "7|");
  }

  first.kill9();
  const auto third = run_start(data, dir / "no-dialogs");
  EXPECT_EQ(third.status.code, 0) << third.err;
  // The exact comparison also proves that no notice was printed.
  EXPECT_EQ(third.out, "locked=1\nready\n");
  auto connection = store::Connection::open(data + "/zolt.db");
  ASSERT_TRUE(connection.has_value());
  // The condition checks the end time as well: were ended_ms still NULL, the comparison would not
  // hold and the query would give no row at all.
  EXPECT_EQ(query_text(*connection, "SELECT end_reason FROM agent_runs WHERE ended_ms >= started_ms"), "app closed|");
  EXPECT_EQ(query_text(*connection, "SELECT state || ':' || last_error FROM composer_messages"),
            "failed:ZOLT stopped while typing this message; it may or may not have reached the agent, and it is not "
            "typed again|");
  EXPECT_EQ(query_text(*connection, "SELECT session_id FROM worktrees"), "NULL|");
}

// A start whose files cannot grow past 40 KiB (room for the database's shared-memory file, not much
// more): to the data directory, a disk with no room left (a write past the size fails with "File too
// large" instead of ending the process).
base::CapturedRun run_start_on_a_full_disk(const std::string& data_dir, const std::string& path_value) {
  base::SpawnOptions options;
  // An ignored signal stays ignored across exec, so the trap set in the shell still holds in the
  // helper. With sh -c the arguments after the script count from $0, so $0 is the helper and $1
  // the data directory; the quotes keep a path with blanks in one piece.
  options.argv = {"/bin/sh", "-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=40960 \"$0\" \"$1\"", kHelper, data_dir};
  options.env = std::vector<std::string>{"PATH=" + path_value, "HOME=" + data_dir};
  auto run = base::run_capture(options, 30'000);
  EXPECT_TRUE(run.has_value());
  return run ? *run : base::CapturedRun{};
}

TEST(LifecycleStart, ADataDirectoryThatTakesNoWritesIsNamedAtEveryStart) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit to limit a start's file sizes";
  test::TempDir dir;
  const std::string data = dir / "data";
  ASSERT_EQ(run_start(data, dir / "no-dialogs").status.code, 0);  // the database exists already

  const auto alone = run_start_on_a_full_disk(data, dir / "no-dialogs");
  // The start still succeeds: a directory that takes no writes leads to a notice, not to an exit.
  EXPECT_EQ(alone.status.code, 0) << alone.err;
  EXPECT_NE(alone.out.find("notice=ZOLTMIRVA cannot write to its data directory " + data + " (File too large)"),
            std::string::npos)
      << alone.out << alone.err;
  EXPECT_EQ(run_start(data, dir / "no-dialogs").out, "locked=1\nready\n");  // with room again, nothing is said

  // The running instance could not publish where it listens; the next start says why, not "did not take over".
  RunningStart first(data);
  const auto second = run_start_on_a_full_disk(data, dir / "no-dialogs");
  // Here the lock is held as well, so the same lack of room ends in an exit with 1 and not in a
  // notice.
  EXPECT_EQ(second.status.code, 1) << second.err;
  EXPECT_NE(second.err.find("ZOLTMIRVA is already running with the data directory " + data +
                            ", but that directory cannot be written (File too large)"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("did not take over"), std::string::npos) << second.err;
}

TEST(LifecycleStart, ALockThatIsHeldButWithoutAnInstanceNeverLetsTheDatabaseBeSetAside) {
  test::TempDir dir;
  const std::string data = dir / "data";
  fs::create_directories(data);
  const std::string broken = dir.write("data/zolt.db", "this is not a database, but it is someone's file");
  // The test process itself holds the lock and never publishes an instance, so the start finds
  // nobody to hand over to and still may not go on.
  auto held = lock_data_dir(data);
  ASSERT_TRUE(held.has_value());
  // The stand-in zenity would say yes to setting the file aside, were the question ever asked.
  const auto start = run_start(data, kFakeDialogs, {"ZOLT_FAKE_ZENITY_ANSWER=0"});
  EXPECT_EQ(start.status.code, 1);
  // The same content under the same name shows that the file was neither renamed nor replaced.
  EXPECT_EQ(test::file_text(broken), "this is not a database, but it is someone's file");
}

TEST(LifecycleStart, ALockFileThatCannotBeOpenedStopsTheStartBeforeTheDatabase) {
  test::TempDir dir;
  const std::string data = dir / "data";
  const std::string outside = dir.write("outside/target", "keep");
  fs::create_directories(data);
  fs::create_symlink(outside, data + "/" + kLockFileName);
  const auto start = run_start(data, dir / "no-dialogs");
  EXPECT_EQ(start.status.code, 1) << start.out;
  EXPECT_NE(start.err.find("ZOLTMIRVA cannot lock its data directory " + data), std::string::npos) << start.err;
  // No database file may appear, which shows that the lock is taken before the database is opened
  // or created.
  EXPECT_FALSE(fs::exists(data + "/zolt.db"));
  EXPECT_EQ(test::file_text(outside), "keep");
}

// Looks at the entry itself and not at the target of a link. The mask keeps the set-user,
// set-group and sticky bits too, so a comparison with 0700 also demands that those are clear.
mode_t mode_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(LifecycleStart, TheDataFolderAndTheDatabaseFilesAreTheUsersAlone) {
  // The helper inherits this mask, under which new folders would usually get 0755 and new files
  // 0644. The stricter modes expected below must therefore come from the program itself. The mask
  // belongs to the whole process, so it is put back at the end.
  const mode_t saved_mask = ::umask(022);
  // The first round lets the start create everything; the second gives it a folder and a database
  // with wider modes, which it has to tighten.
  for (const bool left_open_by_an_older_start : {false, true}) {
    test::TempDir dir;
    const std::string data = dir / "data";
    if (left_open_by_an_older_start) {
      ASSERT_TRUE(store::db_open(data + "/zolt.db").has_value());
      fs::permissions(data, fs::perms(0755));
      fs::permissions(data + "/zolt.db", fs::perms(0644));
    }
    RunningStart running(data);
    EXPECT_EQ(mode_of(data), 0700u) << left_open_by_an_older_start;
    // The write-ahead log and its index exist while the instance runs.
    for (const char* name : {"zolt.db", "zolt.db-wal", "zolt.db-shm"}) {
      EXPECT_EQ(mode_of(data + "/" + name), 0600u) << name << " " << left_open_by_an_older_start;
    }
    running.kill9();
  }
  ::umask(saved_mask);
}

// Gives each test a new database with the full schema and runs the repairs inside the test
// process. The connection is declared after the folder, so it is closed before the folder goes
// away.
class CrashRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::db_open(dir / "zolt.db");
    ASSERT_TRUE(opened.has_value());
    connection = std::move(*opened);
  }
  // A failed ASSERT leaves only this function; the test body goes on, and its own checks then fail
  // too.
  void exec(const std::string& sql) { ASSERT_TRUE(connection.exec_script(sql).has_value()) << sql; }

  test::TempDir dir;
  store::Connection connection;
};

TEST_F(CrashRepair, ClosesWhatWasOpenAndLeavesTheRestAsItWas) {
  // Each table gets open rows next to rows that must stay as they are: run 1 is open and run 2
  // ended, message 1 is half delivered, missions m1 and m3 are under way and m2 is only ready.
  exec(
      "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);"
      "INSERT INTO agent_runs (id, profile_id, engine, cwd, started_ms) VALUES (1, 1, 'claude', '/w', 5);"
      "INSERT INTO agent_runs (id, profile_id, engine, cwd, started_ms, ended_ms, end_reason) "
      "VALUES (2, 1, 'claude', '/w', 5, 9, 'exited');"
      "INSERT INTO composer_messages (id, target, text, position, state, created_ms, updated_ms) VALUES "
      "(1, 'a', 't', 0, 'delivering', 1, 1), (2, 'b', 't', 0, 'pending', 1, 1), (3, 'c', 't', 0, 'sent', 1, 1),"
      "(4, 'd', 't', 0, 'pending', 1, 1);"
      "INSERT INTO composer_targets (target, paused, updated_ms) VALUES ('d', 0, 1);"
      "INSERT INTO kestravo_missions (id, repo_root, folder, objective, state, planner, worker, max_parallel, "
      "max_rounds, verify_timeout_secs, allow_uncommitted, created_ms, updated_ms) VALUES "
      "('m1', '/r', '/r', 'o', 'running', 'p', 'w', 1, 1, 1, 0, 2, 2),"
      "('m2', '/r', '/r', 'o', 'ready', 'p', 'w', 1, 1, 1, 0, 1, 1),"
      "('m3', '/r', '/r', 'o', 'planning', 'p', 'w', 1, 1, 1, 0, 1, 1);"
      "INSERT INTO kestravo_tasks (id, mission_id, key, position, title, detail, scope, engine, state, rounds, "
      "updated_ms) VALUES ('m1-a', 'm1', 'a', 0, 't', 'd', '[]', 'e', 'running', 0, 1),"
      "('m1-b', 'm1', 'b', 1, 't', 'd', '[]', 'e', 'pending', 0, 1),"
      "('m1-c', 'm1', 'c', 2, 't', 'd', '[]', 'e', 'done', 0, 1),"
      "('m1-d', 'm1', 'd', 3, 't', 'd', '[]', 'e', 'verifying', 0, 1),"
      "('m2-a', 'm2', 'a', 0, 't', 'd', '[]', 'e', 'ready', 0, 1);");
  repair_after_crash(connection);

  EXPECT_EQ(query_text(connection, "SELECT id || ':' || end_reason FROM agent_runs ORDER BY id"),
            "1:app closed|2:exited|");
  // The run that had already ended keeps its own time of 9.
  EXPECT_EQ(query_text(connection, "SELECT ended_ms FROM agent_runs WHERE id = 2"), "9|");
  EXPECT_EQ(query_text(connection, "SELECT id || ':' || state FROM composer_messages ORDER BY id"),
            "1:failed|2:pending|3:sent|4:pending|");
  // Targets with pending messages are paused: b had no row and gets one, d had paused 0 and is
  // switched to 1. Targets a and c have nothing pending and get no row.
  EXPECT_EQ(query_text(connection, "SELECT target || ':' || paused FROM composer_targets ORDER BY target"), "b:1|d:1|");
  // Running and planning both count as interrupted; ready does not, since nothing was being done
  // yet.
  EXPECT_EQ(query_text(connection, "SELECT id || ':' || state FROM kestravo_missions ORDER BY id"),
            "m1:cancelled|m2:ready|m3:cancelled|");
  EXPECT_EQ(query_text(connection, "SELECT error FROM kestravo_missions WHERE id = 'm1'"),
            "ZOLTMIRVA closed while the mission ran; resume it to continue|");
  // Only the running and the verifying task are cancelled. The pending one of the same mission
  // keeps its state, and so does the finished one.
  EXPECT_EQ(query_text(connection, "SELECT id || ':' || state FROM kestravo_tasks ORDER BY id"),
            "m1-a:cancelled|m1-b:pending|m1-c:done|m1-d:cancelled|m2-a:ready|");
  // A row comes back only if the finish time was set, so this checks the time together with the
  // text.
  EXPECT_EQ(query_text(connection, "SELECT error FROM kestravo_tasks WHERE id = 'm1-a' AND finished_ms > 0"),
            "ZOLTMIRVA closed while the task ran|");
  // Events without a task belong to the mission as a whole: one for each interrupted mission and
  // none for m2.
  EXPECT_EQ(query_text(connection,
                       "SELECT mission_id || ':' || kind || ':' || detail FROM kestravo_events "
                       "WHERE task_id IS NULL ORDER BY mission_id"),
            "m1:interrupted:ZOLTMIRVA closed while the mission ran|m3:interrupted:ZOLTMIRVA closed while the mission "
            "ran|");
}

TEST_F(CrashRepair, OneFailedRepairDoesNotStopTheOthers) {
  // Without the two composer tables the repair of the messages must fail, while the open run and
  // the worktree still have to be repaired.
  exec(
      "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);"
      "INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES (1, 'claude', '/w', 5);"
      "INSERT INTO worktrees (id, repo_root, path, branch, base_commit, owner, session_id, mission_id, state, "
      "created_ms, updated_ms) VALUES ('w1', '/r', '/r/w1', 'b', 'c', 'agent', 7, 'm', 'active', 1, 1);"
      "DROP TABLE composer_targets; DROP TABLE composer_messages;");
  repair_after_crash(connection);
  EXPECT_EQ(query_text(connection, "SELECT end_reason FROM agent_runs"), "app closed|");
  EXPECT_EQ(query_text(connection, "SELECT session_id FROM worktrees"), "NULL|");
}

// The database question, answered by a stand-in zenity on PATH.
class DatabaseQuestion : public ::testing::Test {
 protected:
  // The guard is built before the body changes the variables, so it is in place while they still
  // have their old values. The folder is a member as well and therefore already exists when the
  // body uses its path.
  DatabaseQuestion() : env({"PATH", "ZOLT_FAKE_ZENITY_ANSWER", "ZOLT_FAKE_DIALOG_LOG"}) {
    ::setenv("PATH", kFakeDialogs.c_str(), 1);
    ::setenv("ZOLT_FAKE_DIALOG_LOG", (dir / "dialogs.log").c_str(), 1);
  }
  test::EnvGuard env;
  test::TempDir dir;
};

TEST_F(DatabaseQuestion, YesSetsTheRefusedFileAsideWithItsCompanionsAndStartsFresh) {
  const std::string path = dir / "zolt.db";
  // A database of a newer build, still open elsewhere, so its write-ahead log and shared memory exist.
  auto other = store::Connection::open(path);
  // This connection has to stay open during the whole test: SQLite removes both companion files
  // when the last connection to a database closes cleanly.
  ASSERT_TRUE(other.has_value());
  auto journal = other->prepare("PRAGMA journal_mode = WAL");
  ASSERT_TRUE(journal && journal->run());
  // A user_version of 99 is above what this build knows, which makes open_database refuse a file
  // that is otherwise sound.
  ASSERT_TRUE(other->exec_script("CREATE TABLE t (x); INSERT INTO t VALUES ('old'); PRAGMA user_version = 99"));
  ASSERT_TRUE(fs::exists(path + "-wal") && fs::exists(path + "-shm"));
  ::setenv("ZOLT_FAKE_ZENITY_ANSWER", "0", 1);
  auto opened = open_database(path, native_database_dialogs());
  ASSERT_TRUE(opened.has_value());

  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zolt.db.broken-")) aside.push_back(name);
  }
  std::sort(aside.begin(), aside.end());
  // The main file sorts first because its name is the beginning of the other two, and -shm comes
  // before -wal. All three must share one name, or SQLite could not match the log to its database
  // later.
  ASSERT_EQ(aside.size(), 3u);
  const std::string main_name = aside[0];
  EXPECT_EQ(aside[1], main_name + "-shm");
  EXPECT_EQ(aside[2], main_name + "-wal");
  // The old table is missing, so the opened database is a new one and not the old file under its
  // former name.
  EXPECT_EQ(query_text(*opened, "SELECT count(*) FROM sqlite_master WHERE name = 't'"), "0|");

  // The log holds exactly one entry, written to the new database, which names the path that was
  // recreated.
  EXPECT_EQ(query_text(*opened, "SELECT actor || ':' || action || ':' || target FROM audit_log"),
            "app:db.recreate:" + path + "|");
  const std::string detail = query_text(*opened, "SELECT detail FROM audit_log");
  // The closing bar comes from query_text and is not part of the stored detail.
  EXPECT_TRUE(detail.ends_with("; previous database kept at " + (dir / main_name) + "|")) << detail;

  const std::string log = test::file_text(dir / "dialogs.log");
  EXPECT_TRUE(
      log.starts_with("zenity [--question] [--title=ZOLTMIRVA] [--default-cancel] [--no-markup] [--text] "
                      "[ZOLTMIRVA could not open its database.\n\nError: "))
      << log;
  EXPECT_NE(log.find("Backup taken before migrating: none (no migration was started)"), std::string::npos);
  EXPECT_NE(log.find("database schema v99 is newer than this build supports"), std::string::npos);
  EXPECT_NE(log.find("renamed to zolt.db.broken-<time>"), std::string::npos);
}

TEST_F(DatabaseQuestion, NoOrNoDialogAtAllQuitsAndChangesNothing) {
  const std::string path = dir / "zolt.db";
  const std::string content = "garbage that is no database at all, long enough to be read as a header.......";
  dir.write("zolt.db", content);
  for (const char* answer : {"1", "5"}) {
    ::setenv("ZOLT_FAKE_ZENITY_ANSWER", answer, 1);
    auto opened = open_database(path, native_database_dialogs());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), 1);
  }
  ::setenv("PATH", (dir / "nothing-here").c_str(), 1);
  auto without_dialogs = open_database(path, native_database_dialogs());
  ASSERT_FALSE(without_dialogs.has_value());
  EXPECT_EQ(without_dialogs.error(), 1);
  EXPECT_EQ(test::file_text(path), content);
  // A file set aside or a leftover companion of the database would raise the count above two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // file and log
}

TEST_F(DatabaseQuestion, ASecondFailureAfterYesIsFatal) {
  // The database's folder cannot exist: a plain file stands where it should be.
  const std::string path = dir.write("not-a-folder", "") + "/zolt.db";
  std::vector<std::string> asked, fatal;
  // The first callback is the question, where true means setting the file aside; the second only
  // reports. With both replaced by lists, the test can count how often each was used without any
  // dialog.
  DatabaseDialogs dialogs{[&](const std::string& text) {
                            asked.push_back(text);
                            return true;
                          },
                          [&](const std::string& text) { fatal.push_back(text); }};
  auto opened = open_database(path, dialogs);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), 1);
  // Yes leads to one more attempt. When that fails as well, the fatal message follows instead of
  // the same question again, so the user cannot get caught in a loop.
  EXPECT_EQ(asked.size(), 1u);
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_TRUE(fatal[0].starts_with("ZOLTMIRVA could not open its database and has to quit.\n\nError: ")) << fatal[0];
  EXPECT_TRUE(fatal[0].ends_with("Database: " + path)) << fatal[0];
}

// Chat files: only old folders go, and nothing is ever followed out of the folder.
class ChatFiles : public ::testing::Test {
 protected:
  // A fixed time takes the place of the clock, so ages can be set to the nanosecond and do not
  // shift while the test runs.
  static constexpr time_t kNow = 2'000'000'000;
  static constexpr time_t kDay = 86'400;

  // Sets the access and modification times. The seconds count back from kNow while the nanoseconds
  // are added on top, so a larger nanos makes the entry younger. The flag changes the date of a
  // link itself and not that of its target.
  void age(const std::string& path, time_t seconds_before_now, long nanos = 0) {
    const timespec times[2] = {{kNow - seconds_before_now, nanos}, {kNow - seconds_before_now, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  std::size_t prune() { return prune_chat_files(folder, timespec{kNow, 0}); }

  test::TempDir dir;
  // Only the path is set here; the folder appears when a test writes into it.
  std::string folder = dir / "chats/files";
};

TEST_F(ChatFiles, RemovesFoldersOlderThanThirtyDaysOnly) {
  dir.write("chats/files/old/a.png", "x");
  dir.write("chats/files/old/deep/b.txt", "y");
  dir.write("chats/files/old-file.txt", "z");
  fs::create_directories(folder + "/exactly");
  fs::create_directories(folder + "/just-over");
  fs::create_directories(folder + "/young");
  fs::create_directories(folder + "/future");
  // The ages are set after everything has been created, because adding an entry to a folder renews
  // that folder's modification time.
  age(folder + "/old", 31 * kDay);
  age(folder + "/old-file.txt", 31 * kDay);
  age(folder + "/exactly", 30 * kDay);
  // 30 days and a nanosecond: modified a nanosecond before the exact limit.
  age(folder + "/just-over", 30 * kDay + 1, 999'999'999);
  age(folder + "/young", 29 * kDay);
  // A negative age puts the time one day ahead of kNow; such a folder must be kept.
  age(folder + "/future", -kDay);

  // Counts the folders old and just-over. What lies inside old is removed with it but not counted,
  // and old-file.txt stays despite its 31 days because it is no folder.
  EXPECT_EQ(prune(), 2u);
  EXPECT_FALSE(fs::exists(folder + "/old"));
  EXPECT_FALSE(fs::exists(folder + "/just-over"));
  for (const char* kept : {"old-file.txt", "exactly", "young", "future"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
  }
}

TEST_F(ChatFiles, LinksAreRemovedAsLinksAndNeverFollowed) {
  const std::string outside_file = dir.write("outside/precious.txt", "keep me");
  const std::string outside_dir = dir / "outside";
  fs::create_directories(folder + "/old");
  fs::create_directory_symlink(outside_dir, folder + "/old/escape");
  fs::create_directory_symlink(outside_dir, folder + "/link-to-folder");
  fs::create_symlink(outside_file, folder + "/link-to-file");
  for (const char* name : {"old", "link-to-folder", "link-to-file"}) age(folder + "/" + name, 40 * kDay);
  // The target is made old too, so a prune that followed the links would find it due for removal
  // and the loss would show.
  age(outside_dir, 40 * kDay);

  // The folder old and the link to a folder count; the link to a file is left alone, as a plain
  // file is.
  EXPECT_EQ(prune(), 2u);
  // symlink_status looks at the link itself. Asking for the path directly would follow it and
  // answer for the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/old")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/link-to-folder")));
  EXPECT_TRUE(fs::is_symlink(folder + "/link-to-file"));
  EXPECT_EQ(test::file_text(outside_file), "keep me");
}

TEST_F(ChatFiles, AMissingFolderRemovesNothing) {
  EXPECT_EQ(prune_chat_files(dir / "none"), 0u);
}

TEST(OpenPathArgument, TheFirstNonOptionArgumentDecides) {
  test::EnvGuard env({"ZOLT_OPEN_PATH"});
  ::setenv("ZOLT_OPEN_PATH", "/from/env", 1);
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  // The first argument that is not an option decides, even if it is blank: then the result is
  // empty and the variable is not consulted. Only when there are nothing but options, a single
  // dash among them, does the variable count.
  const std::vector<Case> cases = {
      {{"-v", "--foo", "/a folder", "more"}, "/a folder"},
      {{"--flag", "  "}, std::nullopt},
      {{"", "/path"}, std::nullopt},
      {{"--only-options"}, "/from/env"},
      {{"-"}, "/from/env"},
  };
  for (const auto& c : cases) {
    // The first entry stands for the program's name, which is not looked at as a path. The
    // pointers refer to the strings in c.args, which live longer than the vector.
    std::vector<char*> argv{const_cast<char*>("zoltmirva")};
    for (const auto& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
    EXPECT_EQ(open_path_argument(static_cast<int>(argv.size()), argv.data()), c.expected) << c.args.front();
  }
  char program[] = "zoltmirva";
  char* bare[] = {program};
  ::setenv("ZOLT_OPEN_PATH", "  /with blanks  ", 1);
  // The blanks around a path are kept, since they may belong to the name; only a value made of
  // nothing but blanks counts as none.
  EXPECT_EQ(open_path_argument(1, bare), "  /with blanks  ");
  ::setenv("ZOLT_OPEN_PATH", " \t ", 1);
  EXPECT_EQ(open_path_argument(1, bare), std::nullopt);
  ::setenv("ZOLT_OPEN_PATH", "/bad\xff", 1);
  // The byte 0xff cannot occur in UTF-8, and a value that contains it is dropped as a whole.
  EXPECT_EQ(open_path_argument(1, bare), std::nullopt);
}

}  // namespace
}  // namespace zolt::core
