/*
 * Runs the mission commands and the agent host against a real repository, a real store and real
 * child processes. A test creates a mission through the command, then edits its rows, and at times
 * the runner's maps, into the state it starts from. It calls one command and checks the rows, the
 * log, the audit, the change events and the runner's maps. Sessions report through a watch into
 * the planner's shared outcome queue, which the tests drain by polling. The runner lock and the
 * database connection are held only in short blocks that end before the next command, because the
 * commands work on the same data.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "agents/transcript.h"
#include "base/process.h"
#include "commands/kestravo_fixture.h"
#include "core/app_state.h"
#include "kestravo/agent_host.h"
#include "kestravo/state.h"
#include "kestravo/stream_watch.h"

namespace zolt::commands {
namespace {

using namespace std::chrono_literals;

// Polls every 20 ms on the steady clock, so a change of the system time cannot stretch or cut the
// limit. The check after the loop gives a condition that came true during the last sleep its
// chance, and means that even a limit of zero checks once.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Signal 0 delivers nothing and only asks whether the pid exists. ESRCH alone means it does not:
// EPERM would mean a process that is there but belongs to someone else. A process that has ended
// but has not been reaped still exists here, so callers poll.
bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Cancel, resume and delete, and the agent host that starts the planner's sessions, with the stream-json
// stand-in for Claude Code running as real processes.
class KestravoControlTest : public ::testing::Test, public test::KestravoFixture {
 protected:
  kestravo::KestravoState& planner() { return *state->kestravo; }
  std::shared_ptr<kestravo::AgentHost> host() { return kestravo::agent_host(*state); }

  // The "|" added to the action makes the match cover the whole name: "kestravo.cancel" does not
  // count a row that starts with "kestravo.cancelled|".
  std::size_t audit_count(const std::string& action) {
    std::size_t count = 0;
    for (const auto& row : audit_rows()) count += row.starts_with(action + "|") ? 1 : 0;
    return count;
  }
  std::size_t audit_of_cancel() { return audit_count("kestravo.cancel"); }
  std::size_t audit_of_resume() { return audit_count("kestravo.resume"); }
  std::string session_title(std::uint32_t id) { return session(id).value("title", ""); }

  // A real session of the stand-in, started through the host with a watch on the planner's queue.
  std::uint32_t start_session(bool worker, const std::string& id, std::uint64_t run, const std::string& prompt,
                              std::optional<agents::AgentMode> mode = std::nullopt,
                              std::optional<std::string> conversation = std::nullopt) {
    kestravo::SessionStart start;
    start.engine = "claude";
    start.prompt = prompt;
    start.title = worker ? "KESTRAVO worker" : "KESTRAVO planner";
    // A worker is started with its task id, whose first ten characters are the mission id:
    // "om1234abcd-t1" gives "om1234abcd". A planner's id is the mission id already.
    start.missionId = worker ? id.substr(0, 10) : id;
    start.mode = mode;
    start.conversation = std::move(conversation);
    // The watch carries worker, id and run, and the outcomes it queues bring them back, which is
    // how a test tells whose turn or end it sees.
    auto watch = std::make_shared<kestravo::StreamWatch>(worker, id, run, planner().outcomes);
    const auto started = host()->start_session(std::move(start), watch);
    EXPECT_TRUE(started) << (started ? "" : app_error_message(started.error()));
    // A failed start is recorded by the EXPECT above but does not end the test. The 0 lets a
    // caller stop with an ASSERT of its own.
    return started ? started->session : 0;
  }

  // A verification command stand-in: a shell leading its own process group with a child in it.
  struct GroupProcess {
    // The shell, whose pid is the one registered as the verification process.
    base::Process process;
    // The pid of the sleep started by the shell; 0 until it has been read from the pid file.
    pid_t child = 0;
  };
  GroupProcess start_group(const std::string& name) {
    const std::string pid_file = record.path() + "/" + name + ".pid";
    base::SpawnOptions options;
    // The shell puts sleep in the background, writes that child's pid from $! to the file and
    // waits. Without the wait it would exit at once, and there would be no running shell for a
    // cancel to stop.
    options.argv = {"/bin/sh", "-c", "sleep 300 & echo $! > '" + pid_file + "'; wait"};
    auto spawned = base::Process::spawn(options);
    EXPECT_TRUE(spawned);
    GroupProcess out{std::move(*spawned), 0};
    // The shell creates the file before echo fills it, so the file can exist and still be empty.
    // Reading a number then fails and the poll goes on, where a check for the file alone could
    // return with child still 0.
    EXPECT_TRUE(eventually([&] {
      std::ifstream in(pid_file);
      return static_cast<bool>(in >> out.child);
    }));
    return out;
  }

  // Drains the planner's queue until `done` holds for what arrived so far.
  std::vector<kestravo::KestravoOutcome> outcomes_until(
      const std::function<bool(const std::vector<kestravo::KestravoOutcome>&)>& done) {
    // Outcomes taken from the queue are gone from it, so they gather here across polls and `done`
    // judges the whole list. A later call starts with an empty list and sees only what came after.
    // On a timeout the partial list is returned, and the caller's own checks fail on it.
    std::vector<kestravo::KestravoOutcome> seen;
    eventually([&] {
      for (auto& outcome : planner().outcomes->drain()) seen.push_back(std::move(outcome));
      return done(seen);
    });
    return seen;
  }
};

// Copies out the outcomes that hold a T, in order of arrival; get_if gives null for the other
// alternatives, which are skipped.
template <typename T>
std::vector<T> of_kind(const std::vector<kestravo::KestravoOutcome>& outcomes) {
  std::vector<T> out;
  for (const auto& outcome : outcomes) {
    if (const auto* found = std::get_if<T>(&outcome)) out.push_back(*found);
  }
  return out;
}

// --- cancel ---

TEST_F(KestravoControlTest, CancellingStopsSessionsAndCommandsAndCancelsWhatIsUnfinished) {
  // One task for each state a cancel can meet: t1 to t4 are set below to done, failed, blocked and
  // running, and t5 stays pending.
  const std::string id = create_id({}, Json::array({task("t1"), task("t2"), task("t3"), task("t4"), task("t5")}));
  ok("kestravo_approve", {{"id", id}});
  put_task(id + "-t1", "done", "wt01");
  put_task(id + "-t2", "failed", "wt02", "it broke");
  put_task(id + "-t3", "blocked");
  put_task(id + "-t4", "running", "wt04");

  const std::uint32_t planner_session = start_session(false, id, 1, "plan please");
  const std::uint32_t worker_session = start_session(true, id + "-t4", 2, "work please");
  auto task_check = start_group("task");
  auto merged_check = start_group("merged");
  {
    auto runner = planner().lock_runner();
    // The run numbers match those the sessions were started with: 1 for the planner and 2 for the
    // worker of t4.
    runner->plannerSessions[id] = {1, planner_session};
    runner->workerSessions[id + "-t4"] = {2, worker_session};
    runner->workerSessions["om00000000-t1"] = {3, 999};  // another mission's entry stays
    runner->missionsUnderIntegration.insert(id);
    runner->pendingFinalVerifications[id] = {};
  }
  // A task's check is registered under the task id and the check of the merged work under the
  // mission id, so the cancel has to look under both.
  planner().verificationProcesses->insert(id + "-t4", task_check.process.pid());
  planner().verificationProcesses->insert(id, merged_check.process.pid());
  // Drops the events of the setup, so that the single event expected below can only come from the
  // cancel.
  clear_changed_events();

  EXPECT_TRUE(ok("kestravo_cancel", {{"id", id}}).is_null());

  const auto after = tasks(id);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].state, kestravo::TaskState::Done);
  EXPECT_EQ(after[1].state, kestravo::TaskState::Failed);
  // A task that had already failed keeps its own error; the cancel's text goes only to tasks it
  // ends itself.
  EXPECT_EQ(after[1].error, "it broke");
  // Indexes 2 to 4 are the blocked, the running and the pending task.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(after[i].state, kestravo::TaskState::Cancelled) << after[i].key;
    EXPECT_EQ(after[i].error, "cancelled with the mission") << after[i].key;
  }
  const auto cancelled = mission(id);
  EXPECT_EQ(cancelled.state, kestravo::MissionState::Cancelled);
  EXPECT_EQ(cancelled.error, "cancelled by you");
  EXPECT_EQ(last_log(id), "cancelled|the mission was cancelled; its worktrees stay");
  EXPECT_EQ(audit_of_cancel(), 1u);
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));

  {
    auto runner = planner().lock_runner();
    EXPECT_FALSE(runner->plannerSessions.contains(id));
    EXPECT_FALSE(runner->workerSessions.contains(id + "-t4"));
    EXPECT_TRUE(runner->workerSessions.contains("om00000000-t1"));
    EXPECT_FALSE(runner->missionsUnderIntegration.contains(id));
    EXPECT_FALSE(runner->pendingFinalVerifications.contains(id));
  }
  EXPECT_FALSE(planner().verificationProcesses->find(id));
  EXPECT_FALSE(planner().verificationProcesses->find(id + "-t4"));
  // Each command's whole group is gone, the shell's own child included.
  EXPECT_TRUE(task_check.process.wait_for(30'000).has_value());
  EXPECT_TRUE(merged_check.process.wait_for(30'000).has_value());
  // The sleeps are children of the shells and not of this process, so they cannot be waited for
  // here and are polled by pid instead.
  EXPECT_TRUE(eventually([&] { return process_gone(task_check.child) && process_gone(merged_check.child); }));
  EXPECT_TRUE(eventually(
      [&] { return !host()->session_running(planner_session) && !host()->session_running(worker_session); }));

  EXPECT_EQ(fails("kestravo_cancel", {{"id", id}}, "Conflict"), "the mission is already cancelled");
}

TEST_F(KestravoControlTest, CancellingRefusesAnEndedMissionAndChangesNothing) {
  const std::string id = create_id({}, Json::array({task("t1")}));
  for (const char* ended : {"done", "failed", "cancelled"}) {
    put_mission(id, ended);
    EXPECT_EQ(fails("kestravo_cancel", {{"id", id}}, "Conflict"), std::string("the mission is already ") + ended);
    // put_mission changes only the mission row, so the task is still pending. A cancel that
    // touched tasks before it checked the mission's state would show here.
    EXPECT_EQ(tasks(id)[0].state, kestravo::TaskState::Pending);
  }
  EXPECT_EQ(fails("kestravo_cancel", {{"id", "omunknown"}}, "NotFound"),
            "not found: there is no KESTRAVO mission omunknown");
}

TEST_F(KestravoControlTest, CancellingAWaitingMissionCancelsItsPendingTasks) {
  // No approval comes first, so nothing has started and all three tasks are still pending.
  const std::string id = create_id({}, three_tasks());
  ok("kestravo_cancel", {{"id", id}});
  for (const auto& stored : tasks(id)) EXPECT_EQ(stored.state, kestravo::TaskState::Cancelled);
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Cancelled);
}

// --- resume ---

TEST_F(KestravoControlTest, ResumingSendsUnfinishedTasksBackWithANoteForTheirNextAttempt) {
  const std::string id = create_id({}, Json::array({task("t1"), task("t2"), task("t3"), task("t4")}));
  put_mission(id, "failed");
  put_task(id + "-t1", "done", "wt01");
  // The two dots at the end are deliberate input: the note expected below closes the bracket
  // straight after "failed" and ends with one dot of its own.
  put_task(id + "-t2", "failed", "wt02", "the verification failed..");
  put_task(id + "-t3", "cancelled", "wt03");
  put_task(id + "-t4", "blocked", std::nullopt, "t1 did not finish");
  // Gives t2 the marks of an earlier attempt, so that the reset to 0 rounds and no times below is
  // a real change.
  sql("UPDATE kestravo_tasks SET rounds = 2, started_ms = 5, finished_ms = 6 WHERE id = ?1", {id + "-t2"});
  {
    auto connection = state->db->lock();
    kestravo::Report report;
    report.summary = "it failed";
    // A mission that has a plan loses its old report on resume; one without a plan keeps it, as
    // the next test shows.
    ASSERT_TRUE(kestravo::kestravo_mission_set_report(*connection, id, report));
  }
  clear_changed_events();

  EXPECT_TRUE(ok("kestravo_resume", {{"id", id}}).is_null());

  const auto resumed = mission(id);
  EXPECT_EQ(resumed.state, kestravo::MissionState::Running);
  EXPECT_FALSE(resumed.report);
  EXPECT_FALSE(resumed.error);
  EXPECT_TRUE(resumed.worktreeMission);
  const auto after = tasks(id);
  EXPECT_EQ(after[0].state, kestravo::TaskState::Done);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(after[i].state, kestravo::TaskState::Pending) << after[i].key;
    EXPECT_FALSE(after[i].error) << after[i].key;
  }
  EXPECT_EQ(after[1].rounds, 0u);
  EXPECT_FALSE(after[1].startedMs);
  EXPECT_FALSE(after[1].finishedMs);
  {
    auto runner = planner().lock_runner();
    // operator[] would add an empty note for a missing key, which then fails the comparison. The
    // absent notes below are checked with contains, which adds nothing.
    EXPECT_EQ(runner->resumeNotes[id + "-t2"], "the previous attempt ended (the verification failed).");
    // t3 was stored without an error, so its note falls back to "it was cancelled".
    EXPECT_EQ(runner->resumeNotes[id + "-t3"], "the previous attempt ended (it was cancelled).");
    EXPECT_FALSE(runner->resumeNotes.contains(id + "-t4"));  // it never had a worktree
    // t1 has a worktree too, but it is done and is not sent back, so it needs no note.
    EXPECT_FALSE(runner->resumeNotes.contains(id + "-t1"));
  }
  EXPECT_EQ(last_log(id), "resumed|the mission was resumed");
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));

  EXPECT_EQ(fails("kestravo_resume", {{"id", id}}, "Conflict"),
            "only a cancelled or failed mission can be resumed (it is running)");
  put_mission(id, "done");
  EXPECT_EQ(fails("kestravo_resume", {{"id", id}}, "Conflict"),
            "only a cancelled or failed mission can be resumed (it is done)");
}

TEST_F(KestravoControlTest, ResumingAMissionWithoutAPlanPlansItAgainAndKeepsItsReport) {
  const std::string id = create_id();
  ok("kestravo_cancel", {{"id", id}});
  {
    auto connection = state->db->lock();
    kestravo::Report report;
    report.summary = "kept";
    ASSERT_TRUE(kestravo::kestravo_mission_set_report(*connection, id, report));
  }
  ok("kestravo_resume", {{"id", id}});
  const auto resumed = mission(id);
  // With no tasks to send back, the mission returns to planning instead of running.
  EXPECT_EQ(resumed.state, kestravo::MissionState::Planning);
  ASSERT_TRUE(resumed.report);
  EXPECT_EQ(resumed.report->summary, "kept");
  EXPECT_FALSE(resumed.worktreeMission);
  EXPECT_EQ(last_log(id), "resumed|the mission is planned again");
}

TEST_F(KestravoControlTest, ResumingChecksTrustAndTheRepositoryAgainBeforeChangingAnything) {
  const std::string id = create_id({}, Json::array({task("t1")}));
  ok("kestravo_cancel", {{"id", id}});
  ok("workspace_trust_set", {{"trusted", false}});
  EXPECT_EQ(fails("kestravo_resume", {{"id", id}}, "Conflict"),
            "KESTRAVO's agents run without their own folder trust prompt, so a mission needs a folder you trust: "
            "trust this folder first.");
  // Trust is restored first, so the next refusal can only come from the changed file.
  trust();
  repo.write("a.txt", "changed\n");
  EXPECT_TRUE(
      fails("kestravo_resume", {{"id", id}}, "Conflict").starts_with("Your checkout has 1 uncommitted change."));
  // Checked after both refusals: neither may leave a half-resumed mission, a pending task or an
  // audit row.
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Cancelled);
  EXPECT_EQ(tasks(id)[0].state, kestravo::TaskState::Cancelled);
  EXPECT_EQ(audit_of_resume(), 0u);
}

// --- delete ---

TEST_F(KestravoControlTest, DeletingRemovesEverythingTheStoreKeepsOfAMissionThatIsNotAtWork) {
  EXPECT_EQ(fails("kestravo_delete", {{"id", "  "}}, "InvalidInput"), "invalid input: no mission");
  const std::string id = create_id({}, three_tasks());
  const std::string other = create_id({}, three_tasks());
  // Sets only the row, with no session behind it: the stored state alone is enough for the
  // refusal.
  put_mission(id, "running");
  EXPECT_EQ(fails("kestravo_delete", {{"id", id}}, "Conflict"), "a mission at work cannot be deleted; cancel it first");

  ok("kestravo_cancel", {{"id", id}});
  // Both missions get a memory entry, so the count of 1 below shows that the deleted mission's
  // entry went and the other's stayed.
  for (const auto* mission_id : {&id, &other}) {
    sql("INSERT INTO memory_entries (scope, scope_id, kind, source, text, disabled, created_ms, updated_ms) "
        "VALUES ('mission', ?1, 'note', 'kestravo', 'remember this', 0, 0, 0)",
        {*mission_id});
  }
  {
    auto runner = planner().lock_runner();
    // Task sessions and notes are keyed by task id and mission sessions by mission id, so the
    // delete has to clear both kinds of key. The other mission's entry must survive.
    runner->taskSessions[id + "-t1"] = 7;
    runner->resumeNotes[id + "-t2"] = "a note";
    runner->missionSessions[id] = 6;
    runner->taskSessions[other + "-t1"] = 8;
  }
  clear_changed_events();
  EXPECT_TRUE(ok("kestravo_delete", {{"id", id}}).is_null());

  EXPECT_EQ(fails("kestravo_view", {{"id", id}}, "NotFound"), "not found: there is no KESTRAVO mission " + id);
  {
    auto connection = state->db->lock();
    for (const char* planner_table : {"kestravo_tasks", "kestravo_edges", "kestravo_events"}) {
      // A query that fails counts as -1, so it cannot pass for an empty table.
      EXPECT_EQ(
          connection
              ->query_int64(std::string("SELECT count(*) FROM ") + planner_table + " WHERE mission_id = '" + id + "'")
              .value_or(-1),
          0)
          << planner_table;
    }
    EXPECT_EQ(connection->query_int64("SELECT count(*) FROM memory_entries").value_or(-1), 1);
  }
  EXPECT_EQ(tasks(other).size(), 3u);
  {
    auto runner = planner().lock_runner();
    EXPECT_FALSE(runner->taskSessions.contains(id + "-t1"));
    EXPECT_FALSE(runner->resumeNotes.contains(id + "-t2"));
    EXPECT_FALSE(runner->missionSessions.contains(id));
    EXPECT_TRUE(runner->taskSessions.contains(other + "-t1"));
  }
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));
  EXPECT_EQ(fails("kestravo_delete", {{"id", id}}, "NotFound"), "not found: there is no KESTRAVO mission " + id);
}

// --- the agent host ---

TEST_F(KestravoControlTest, APlannerSessionRunsReadOnlyAndItsTurnComesBackAsOutcomes) {
  std::vector<std::string> composer_events;
  std::mutex composer_lock;
  // This takes the place of the fixture's recorder while the session starts. It may be called from
  // another thread, hence the lock.
  const auto previous = platform::set_event_emitter([&](std::string_view name, const Json& payload) {
    std::lock_guard lock(composer_lock);
    if (name == "composer-changed") composer_events.push_back(payload.get<std::string>());
  });
  const std::string id = "om1234abcd";
  const std::uint32_t session = start_session(false, id, 5, "hello planner", agents::AgentMode::Auto);
  // Put back before the ASSERT below, which can leave the test early: the lambda refers to locals
  // of this test and must not stay installed after them.
  platform::set_event_emitter(previous);
  ASSERT_NE(session, 0u);
  EXPECT_EQ(composer_events, (std::vector<std::string>{"session-" + std::to_string(session)}));
  const auto args = claude_start()["args"].get<std::vector<std::string>>();
  // The session was asked to run in Auto, yet a planner is started in plan mode whatever mode it
  // is given.
  EXPECT_NE(std::find(args.begin(), args.end(), "--permission-mode=plan"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--permission-mode=auto"), args.end());
  EXPECT_EQ(session_title(session), "KESTRAVO planner");

  auto seen = outcomes_until([](const auto& all) { return !of_kind<kestravo::TurnEnded>(all).empty(); });
  const auto turns = of_kind<kestravo::TurnEnded>(seen);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].text, "You said: hello planner");
  EXPECT_EQ(turns[0].end, kestravo::TurnEnd::Done);
  EXPECT_FALSE(turns[0].worker);
  EXPECT_EQ(turns[0].id, id);
  EXPECT_EQ(turns[0].run, 5u);
  ASSERT_EQ(of_kind<kestravo::ConversationKnown>(seen).size(), 1u);
  // The end of a turn is not the end of the session, so the same one can take a second message.
  EXPECT_TRUE(host()->session_running(session));

  ASSERT_TRUE(host()->send_message(session, "second"));
  // The first turn was drained above, so the first TurnEnded found now answers "second".
  seen = outcomes_until([](const auto& all) { return !of_kind<kestravo::TurnEnded>(all).empty(); });
  EXPECT_EQ(of_kind<kestravo::TurnEnded>(seen).at(0).text, "You said: second");

  host()->stop_session(session);
  seen = outcomes_until([](const auto& all) { return !of_kind<kestravo::SessionEnded>(all).empty(); });
  EXPECT_EQ(of_kind<kestravo::SessionEnded>(seen).at(0).run, 5u);
  EXPECT_FALSE(host()->session_running(session));
}

TEST_F(KestravoControlTest, AWorkerSessionKeepsItsModeAndContinuesAGivenConversation) {
  const std::string conversation = "5d3f1a52-93a0-4b8e-9a41-1f2c3d4e5f60";
  // Claude Code keeps the conversation's transcript, so there is one to continue.
  const std::string project = claude_config.path() + "/projects/" +
                              agents::claude_project_key(std::filesystem::canonical(repo.path()).string());
  std::filesystem::create_directories(project);
  // The temporary stream closes at the end of this statement, so the transcript is on disk before
  // the session starts.
  std::ofstream(project + "/" + conversation + ".jsonl")
      << R"({"type":"user","message":{"role":"user","content":"earlier"}})" << "\n";
  const std::uint32_t session =
      start_session(true, "om1234abcd-t1", 9, "work", agents::AgentMode::EditAuto, conversation);
  ASSERT_NE(session, 0u);
  const auto args = claude_start()["args"].get<std::vector<std::string>>();
  // A worker's mode is passed on, unlike a planner's: EditAuto becomes acceptEdits.
  EXPECT_NE(std::find(args.begin(), args.end(), "--permission-mode=acceptEdits"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--resume=" + conversation), args.end());
  host()->stop_session(session);
}

TEST_F(KestravoControlTest, TheHostAnswersForSessionsThatDoNotExist) {
  const auto unknown = host();
  EXPECT_FALSE(unknown->session_running(4242));
  // Stopping an unknown session simply returns, while sending to one gives an error that names it.
  unknown->stop_session(4242);
  const auto sent = unknown->send_message(4242, "hello");
  ASSERT_FALSE(sent);
  EXPECT_EQ(app_error_message(sent.error()), "terminal: no agent session 4242");
  EXPECT_EQ(unknown->workspace_folder(), std::filesystem::canonical(repo.path()).string());
  EXPECT_TRUE(unknown->workspace_trusted());
  // With no workspace open there is no folder, and trust is answered with false. The start below
  // fails for the same reason.
  set_open_workspace(*state, std::nullopt);
  EXPECT_FALSE(unknown->workspace_folder());
  EXPECT_FALSE(unknown->workspace_trusted());

  // A failed start (no trusted folder open) comes back as the chat start's own error.
  kestravo::SessionStart start;
  start.engine = "claude";
  start.prompt = "x";
  start.missionId = "om1234abcd";
  auto watch = std::make_shared<kestravo::StreamWatch>(false, "om1234abcd", 1, planner().outcomes);
  EXPECT_FALSE(unknown->start_session(start, watch));
}

}  // namespace
}  // namespace zolt::commands
