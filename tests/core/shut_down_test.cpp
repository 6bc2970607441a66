// The exit steps on a real state: a terminal's process tree (with a child that left its group) ends,
// open agent runs close, the window's geometry is kept, instance.json and the data directory's lock go.
#include "core/shut_down.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "agent_streams/claude_session.h"
#include "base/atomic_file.h"
#include "base/process.h"
#include "core/data_dir_lock.h"
#include "core/main_window.h"
#include "core/single_instance.h"
#include "store/database.h"
#include "store/db_open.h"
#include "store/settings.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"
#include "terminals/terminal_table.h"

namespace zolt::core {
namespace {

using test::ends_within;

// Gives each test its own data directory with a real database and an instance.json, the things
// that the exit steps have to close or remove.
class ShutDown : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::db_open(dir / "zolt.db");
    ASSERT_TRUE(opened.has_value());
    state = std::make_shared<AppState>();
    state->db = std::make_shared<store::Database>(std::move(*opened));
    state->data_dir = dir.path();
    // The record carries this process's own pid because release_instance leaves a file that names
    // another process in place.
    InstanceFile mine{1, std::string(32, 'a'), static_cast<std::uint32_t>(::getpid())};
    ASSERT_TRUE(base::write_file_atomically(dir / "instance.json", serialize_instance_file(mine)));
  }

  // Joins the first column of the rows, each followed by a bar and NULL written out, so two rows
  // read "a|b|". If the statement cannot be prepared the result is empty. The database lock is
  // held only until the function returns.
  std::string query(const std::string& sql) {
    auto connection = state->db->lock();
    auto statement = connection->prepare(sql);
    std::string out;
    while (statement && statement->step().value_or(false)) out += statement->text(0).value_or("NULL") + "|";
    return out;
  }

  test::TempDir dir;
  std::shared_ptr<AppState> state;
};

TEST_F(ShutDown, WithoutAStateNothingHappens) {
  // The instance.json that is still there shows that a null state ends the call before any
  // cleaning up.
  shut_down(nullptr);
  EXPECT_TRUE(base::read_file(dir / "instance.json").has_value());
}

TEST_F(ShutDown, EndsTerminalTreesClosesRunsKeepsBoundsAndLetsGoLast) {
  auto lock = lock_data_dir(dir.path());
  ASSERT_TRUE(lock.has_value());
  // Ownership of the lock moves out of the test, so that shut_down is the one to let it go.
  hold_data_dir_lock(std::move(*lock));
  {
    auto connection = state->db->lock();
    // Run 1 is still open, run 2 already ended at 9 with its own reason. Only the first may be
    // touched by the exit.
    ASSERT_TRUE(connection->exec_script(
        "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);"
        "INSERT INTO agent_runs (id, profile_id, engine, cwd, started_ms) VALUES (1, 1, 'claude', '/w', 5);"
        "INSERT INTO agent_runs (id, profile_id, engine, cwd, started_ms, ended_ms, end_reason) "
        "VALUES (2, 1, 'claude', '/w', 5, 9, 'exited');"));
  }
  window_bounds_tracker().seed(WindowBounds{10, 20, 1000, 700, false});

  // A "terminal" whose shell started a child that left the process group with setsid.
  base::SpawnOptions options;
  // setsid puts the sleeper into a group of its own, where a signal to the shell's group cannot
  // reach it. The exec then turns the shell itself into a sleep under the same pid, so neither
  // process would end by itself during the test.
  options.argv = {"sh", "-c", "setsid sleep 300 & echo $! > " + (dir / "escaped") + "; exec sleep 300"};
  auto shell = base::Process::spawn(options);
  ASSERT_TRUE(shell.has_value());
  const pid_t escaped = test::pid_from_file(dir / "escaped");
  ASSERT_GT(escaped, 1);
  // On a busy machine the child may not have left the group yet when its pid is written.
  for (int i = 0; i < 1000 && ::getpgid(escaped) == shell->pid(); ++i) {
    // At most 1000 rounds of 5 ms, about five seconds in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // If the child were still in the shell's group, killing that group would be enough and the test
  // would prove nothing.
  ASSERT_NE(::getpgid(escaped), shell->pid());
  {
    terminals::TerminalInfo info;
    info.id = 1;
    info.running = true;
    info.pid = static_cast<std::uint32_t>(shell->pid());
    // The enclosing block releases the table's lock before shut_down, which works on the same
    // table from this thread.
    std::lock_guard table_lock(state->terminals->lock);
    state->terminals->entries.emplace(
        1, terminals::TerminalEntry{terminals::ProcessGroupGuard::for_child(shell->pid()), std::nullopt,
                                    std::make_shared<terminals::TerminalSession>(info, std::nullopt, std::nullopt)});
  }

  shut_down(state);

  EXPECT_EQ(shell->wait_for(5000).value_or(base::ExitStatus{}).signal, SIGKILL);
  EXPECT_TRUE(ends_within(escaped, std::chrono::seconds(5)));
  EXPECT_FALSE(base::read_file(dir / "instance.json").has_value());
  EXPECT_EQ(query("SELECT id || ':' || end_reason FROM agent_runs ORDER BY id"), "1:app closed|2:exited|");
  // The end time of the finished run must stay 9, not be overwritten with the time of the exit.
  EXPECT_EQ(query("SELECT CAST(ended_ms AS TEXT) FROM agent_runs WHERE id = 2"), "9|");
  EXPECT_EQ(query("SELECT value FROM settings WHERE scope = 'window' AND key = 'bounds'"),
            R"({"x":10,"y":20,"width":1000,"height":700,"maximized":false}|)");
  // The directory must be free to lock again, or the next start could not take it.
  EXPECT_TRUE(lock_data_dir(dir.path()).has_value());
  // The tracker outlives this test, so the seeded bounds are cleared to keep them away from later
  // ones.
  window_bounds_tracker().seed(std::nullopt);
}

TEST_F(ShutDown, StopsStreamSessionsAndLetsTheirExitCallbacksFinishFirst) {
  {
    auto connection = state->db->lock();
    ASSERT_TRUE(connection->exec_script(
        "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);"
        "INSERT INTO agent_runs (id, profile_id, engine, cwd, started_ms) VALUES (1, 1, 'claude', '/w', 5);"));
  }
  agent_streams::SessionLaunch launch;
  launch.program = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/stream-agent";
  launch.args = {"--output-format=stream-json", "--input-format=stream-json"};
  launch.cwd = dir.path();
  // Like a chat start's callback, it closes the session's agent run in the database.
  launch.on_exit = [db = state->db](std::optional<std::int32_t>) {
    // The lambda holds its own reference to the database, not to the state. Its update matches
    // only an open run, so whoever closes the run first wins: had the exit marked it before this
    // callback ran, the reason read back below would be "app closed".
    auto connection = db->lock();
    (void)connection->exec_script(
        "UPDATE agent_runs SET ended_ms = 7, end_reason = 'exited' WHERE id = 1 AND ended_ms IS NULL");
  };
  auto started = agent_streams::start_stream_process(*state->chat_sessions, 3, std::move(launch), std::nullopt);
  ASSERT_TRUE(started.has_value());
  const pid_t pid = static_cast<pid_t>(*started->pid);

  shut_down(state);

  EXPECT_TRUE(ends_within(pid, std::chrono::seconds(5)));
  // An ended session stays in the table and is reported as Exited, so the list still has one
  // entry.
  const auto infos = agent_streams::chat_session_infos(*state->chat_sessions);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_FALSE(infos[0].running);
  EXPECT_EQ(infos[0].state, agent_streams::ChatSessionState::Exited);
  // The session's own callback closed its run before the exit closed what was left as "app closed".
  EXPECT_EQ(query("SELECT id || ':' || end_reason FROM agent_runs ORDER BY id"), "1:exited|");
}

}  // namespace
}  // namespace zolt::core
