// The planner store on a real database file: rows in and out, state changes with their checks and
// times, the bounded log, plan replacement in one transaction, listing by folder, unreadable rows and
// deletion.
#include <gtest/gtest.h>

#include "kestravo/record_json.h"
#include "store/connection.h"
#include "store_fixture.h"

namespace zolt::kestravo {
namespace {

using test::StoreTest;

// Runs the store functions against a fresh database file and checks both what they return and what
// the tables hold. Most cases insert a mission, give it a plan, change something and read it back.
// A plan has to be written while the mission is still a draft, planning or ready, so that step
// comes before any move to Running. Raw SQL fills in what the store would not write itself, such
// as broken columns, fixed times or a missing table, to show how reads and transactions behave
// then.
TEST_F(StoreTest, MissionRowRoundTripsWithEveryField) {
  KestravoMission full = mission("om00000001");
  full.mode = agents::AgentMode::Auto;
  full.allowUncommitted = true;
  full.worktreeMission = "m1234abcd";
  full.plannerConversation = "conv-1";
  full.report = Report{.integrated = {{"t1", "One", {"a"}, std::nullopt}}, .summary = "done"};
  full.error = "an error";
  insert(full);
  EXPECT_EQ(kestravo_mission_get(db, full.id).value(), full);
  // The flag is stored as the number 1 and the mode as its text, which SQL joins to "1auto".
  EXPECT_EQ(text("SELECT allow_uncommitted || mode FROM kestravo_missions"), "1auto|");

  // Optional fields left unset must come back unset, not as empty texts, for the two records to be
  // equal.
  const KestravoMission bare = mission("om00000002");
  insert(bare);
  EXPECT_EQ(kestravo_mission_get(db, bare.id).value(), bare);

  const auto missing = kestravo_mission_get(db, "om99999999");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(app_error_message(missing.error()), "not found: there is no KESTRAVO mission om99999999");
  EXPECT_EQ(app_error_message(kestravo_task_get(db, "om1-t1").error()), "not found: there is no KESTRAVO task om1-t1");
}

TEST_F(StoreTest, MissionStateChangesAreCheckedAndReplaceTheError) {
  insert(mission("om1", MissionState::Ready));
  // The call returns the state the mission had before the change, here Ready. The error text is
  // stored along with any new state, not just with a failure.
  EXPECT_EQ(kestravo_mission_set_state(db, "om1", MissionState::Running, std::string("why")).value(),
            MissionState::Ready);
  EXPECT_EQ(kestravo_mission_get(db, "om1")->error, "why");
  EXPECT_EQ(kestravo_mission_set_state(db, "om1", MissionState::Cancelled, std::nullopt).value(),
            MissionState::Running);
  EXPECT_EQ(kestravo_mission_get(db, "om1")->error, std::nullopt);  // a change without error clears it

  // The refused change carries a new error text on purpose: the checks below would show it if
  // anything had been written.
  const auto refused = kestravo_mission_set_state(db, "om1", MissionState::Cancelled, std::string("again"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(app_error_message(refused.error()), "a mission that is cancelled cannot become cancelled");
  EXPECT_EQ(kestravo_mission_get(db, "om1")->state, MissionState::Cancelled);
  EXPECT_EQ(kestravo_mission_get(db, "om1")->error, std::nullopt);
  // A state change needs the old state to check the move, so an unknown id is an error here.
  EXPECT_EQ(kestravo_mission_set_state(db, "nope", MissionState::Running, std::nullopt).error().kind(),
            ErrorKind::NotFound);
}

TEST_F(StoreTest, TaskStateChangesSetTimesAndRounds) {
  insert(mission("om1", MissionState::Ready));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1")}, "codex").has_value());
  // Reads the row again at each call, so the checks see what is stored and not an earlier copy.
  const auto state = [&] { return kestravo_task_get(db, "om1-t1").value(); };

  // Becoming ready does not start the clock; the start time comes with Running.
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Ready, std::nullopt));
  EXPECT_EQ(state().startedMs, std::nullopt);
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Running, std::nullopt));
  const auto started = state().startedMs;
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(state().finishedMs, std::nullopt);
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Verifying, std::nullopt));
  // Fixed values make an overwrite visible: a start time taken from the clock again would not be
  // 11, and a reset of the rounds would not leave 1.
  exec("UPDATE kestravo_tasks SET started_ms = 11, rounds = 1");
  // A correction round keeps both times.
  EXPECT_EQ(kestravo_task_set_state(db, "om1-t1", TaskState::Running, std::nullopt).value(), TaskState::Verifying);
  EXPECT_EQ(state().startedMs, 11u);
  EXPECT_EQ(state().rounds, 1u);
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Failed, std::string("no rounds left")));
  // The finish time appears with the move to Failed; it was still empty while the task ran.
  EXPECT_TRUE(state().finishedMs.has_value());
  EXPECT_EQ(state().error, "no rounds left");

  const auto refused = kestravo_task_set_state(db, "om1-t1", TaskState::Ready, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(app_error_message(refused.error()), "a task that is failed cannot become ready");
  EXPECT_EQ(state().error, "no rounds left");  // nothing written

  // Back to pending: both times cleared, rounds reset, error cleared.
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Pending, std::nullopt));
  EXPECT_EQ(state().startedMs, std::nullopt);
  EXPECT_EQ(state().finishedMs, std::nullopt);
  EXPECT_EQ(state().rounds, 0u);
  EXPECT_EQ(state().error, std::nullopt);
  // Pending to blocked gets a finish time.
  ASSERT_TRUE(kestravo_task_set_state(db, "om1-t1", TaskState::Blocked, std::string("t0 failed")));
  // A blocked task is treated as finished although it went there straight from pending, without
  // running.
  EXPECT_TRUE(state().finishedMs.has_value());
}

TEST_F(StoreTest, SingleFieldUpdates) {
  insert(mission("om1", MissionState::Ready));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1")}, "codex").has_value());
  // Sets five fields and leaves timedOut at its default, which still appears as false in the
  // stored JSON.
  const Verification v{.startedMs = 1, .durationMs = 2, .exitCode = 0, .passed = true, .output = "ok\n"};
  ASSERT_TRUE(kestravo_task_set_rounds(db, "om1-t1", 2));
  ASSERT_TRUE(kestravo_task_set_summary(db, "om1-t1", std::string("did it")));
  ASSERT_TRUE(kestravo_task_set_verification(db, "om1-t1", v));
  ASSERT_TRUE(kestravo_task_set_conversation(db, "om1-t1", std::string("c-7")));
  ASSERT_TRUE(kestravo_task_set_worktree(db, "om1-t1", "w1234"));
  const KestravoTask task = kestravo_task_get(db, "om1-t1").value();
  EXPECT_EQ(task.rounds, 2u);
  EXPECT_EQ(task.summary, "did it");
  EXPECT_EQ(task.verification, v);
  EXPECT_EQ(task.conversationId, "c-7");
  EXPECT_EQ(task.worktreeId, "w1234");
  // Compares the JSON byte for byte, so field names and their order are part of the stored form.
  // The line break stays escaped, and the final bar comes from the fixture.
  EXPECT_EQ(text("SELECT verification FROM kestravo_tasks"),
            R"({"startedMs":1,"durationMs":2,"exitCode":0,"timedOut":false,"passed":true,"output":"ok\n"}|)");
  // Passing no value clears the column again.
  ASSERT_TRUE(kestravo_task_set_summary(db, "om1-t1", std::nullopt));
  EXPECT_EQ(kestravo_task_get(db, "om1-t1")->summary, std::nullopt);

  const Report report{.unverified = true, .summary = "nothing verified"};
  ASSERT_TRUE(kestravo_mission_set_report(db, "om1", report));
  ASSERT_TRUE(kestravo_mission_set_worktree_mission(db, "om1", "m0000aaaa"));
  ASSERT_TRUE(kestravo_mission_set_planner_conversation(db, "om1", std::string("p-1")));
  const KestravoMission m = kestravo_mission_get(db, "om1").value();
  EXPECT_EQ(m.report, report);
  EXPECT_EQ(m.worktreeMission, "m0000aaaa");
  EXPECT_EQ(m.plannerConversation, "p-1");
  // The mission was inserted with an update time of 100, so a larger value shows that the setters
  // move it on.
  EXPECT_GT(m.updatedMs, 100u);
  ASSERT_TRUE(kestravo_mission_set_report(db, "om1", std::nullopt));
  EXPECT_EQ(kestravo_mission_get(db, "om1")->report, std::nullopt);

  // Unknown ids change nothing and are no error.
  EXPECT_TRUE(kestravo_task_set_rounds(db, "om1-nope", 5));
  EXPECT_TRUE(kestravo_mission_set_report(db, "nope", report));
  // Setting a field on an unknown id must not create a row for it.
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_tasks"), 1);
}

TEST_F(StoreTest, LogKeepsTheNewest500EventsPerMission) {
  insert(mission("om1"));
  insert(mission("om2"));
  // This event is older than those of om1, so a limit counted over the whole table would remove it
  // first.
  ASSERT_TRUE(kestravo_event_add(db, "om2", std::nullopt, "created", std::nullopt));
  // Fills the log exactly to its limit; entry 1 must still be there.
  for (int i = 1; i <= 500; ++i) {
    ASSERT_TRUE(kestravo_event_add(db, "om1", std::string("om1-t1"), "tick", "entry " + std::to_string(i)));
  }
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_events WHERE mission_id = 'om1'"), 500);
  EXPECT_EQ(text("SELECT detail FROM kestravo_events WHERE mission_id = 'om1' ORDER BY id LIMIT 1"), "entry 1|");
  // Entry 501 pushes out entry 1 and nothing more, so the count stays at 500 and the log now
  // begins with entry 2.
  const std::int64_t id = kestravo_event_add(db, "om1", std::nullopt, "tick", std::string("entry 501")).value();
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_events WHERE mission_id = 'om1'"), 500);
  EXPECT_EQ(text("SELECT detail FROM kestravo_events WHERE mission_id = 'om1' ORDER BY id LIMIT 1"), "entry 2|");
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_events WHERE mission_id = 'om2'"), 1);

  const auto recent = kestravo_events_recent(db, "om1", 2).value();
  ASSERT_EQ(recent.size(), 2u);
  // The list runs from the newest entry back, and the id returned by the insertion is the one
  // stored.
  EXPECT_EQ(recent[0].id, id);
  EXPECT_EQ(recent[0].taskId, std::nullopt);
  EXPECT_EQ(recent[0].detail, "entry 501");
  EXPECT_EQ(recent[1].taskId, "om1-t1");
  EXPECT_GT(recent[0].atMs, 0u);
}

TEST_F(StoreTest, PlanReplacementWritesTasksAndEdgesInPlanOrder) {
  insert(mission("om1", MissionState::Ready));
  // A dependency is named by its key within the plan and stored as an edge between full task ids:
  // t3 needing t1 becomes om1-t1 to om1-t3.
  const auto tasks =
      kestravo_plan_replace(db, "om1", {planned("t1"), planned("t2"), planned("t3", {"t1", "t2"})}, "codex").value();
  ASSERT_EQ(tasks.size(), 3u);
  // The tasks returned by the replacement must equal those read from the table, so a caller can
  // use them without loading again.
  EXPECT_EQ(kestravo_tasks_load(db, "om1").value(), tasks);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Positions count from 0 in the order of the plan and give the order in which tasks are
    // loaded.
    EXPECT_EQ(tasks[i].position, i);
    EXPECT_EQ(tasks[i].state, TaskState::Pending);
    EXPECT_EQ(tasks[i].rounds, 0u);
    EXPECT_EQ(tasks[i].engine, "codex");
  }
  EXPECT_EQ(tasks[2].id, "om1-t3");
  EXPECT_EQ(tasks[2].scope, std::vector<std::string>{"src/t3"});
  const auto edges = kestravo_edges_load(db, "om1").value();
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0], (KestravoEdge{"om1", "om1-t1", "om1-t3"}));
  EXPECT_EQ(edges[1], (KestravoEdge{"om1", "om1-t2", "om1-t3"}));

  // A second plan replaces the first entirely.
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("a"), planned("b", {"a"})}, "claude").has_value());
  EXPECT_EQ(text("SELECT id FROM kestravo_tasks ORDER BY position"), "om1-a|om1-b|");
  EXPECT_EQ(text("SELECT from_task || '>' || to_task FROM kestravo_edges"), "om1-a>om1-b|");
}

TEST_F(StoreTest, FailedPlanReplacementLeavesTheOldPlanWhole) {
  insert(mission("om1", MissionState::Planning));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1"), planned("t2", {"t1"})}, "codex").has_value());
  // Takes tasks and edges together as one text, so a change in either table is noticed after a
  // failed replacement.
  const std::string before = text("SELECT id || title FROM kestravo_tasks ORDER BY position") +
                             text("SELECT from_task || to_task FROM kestravo_edges");
  struct Case {
    std::vector<PlannedTask> plan;
    const char* why;
  };
  // Each plan begins with a valid task, so the fault lies further on, where the old plan could
  // already have been removed.
  const std::vector<Case> cases = {
      {{planned("x"), planned("y", {"x", "x"})}, "the same dependency twice breaks the edges' key"},
      {{planned("x"), planned("x")}, "two tasks with one key"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(kestravo_plan_replace(db, "om1", c.plan, "codex").has_value()) << c.why;
    EXPECT_EQ(text("SELECT id || title FROM kestravo_tasks ORDER BY position") +
                  text("SELECT from_task || to_task FROM kestravo_edges"),
              before)
        << c.why;
    // The failed call has to close its own transaction, or the next case would begin inside it.
    EXPECT_FALSE(db.in_transaction()) << c.why;
  }
}

TEST_F(StoreTest, PlanChangesOnlyBeforeTheMissionRuns) {
  for (const MissionState state : {MissionState::Running, MissionState::Integrating, MissionState::Verifying,
                                   MissionState::Done, MissionState::Failed, MissionState::Cancelled}) {
    // The state becomes part of the id, as in omrunning, so the missions in one table do not
    // collide.
    const std::string id = "om" + std::string(mission_state_text(state));
    // Insertion takes any state as given; the transition rules apply to later changes.
    insert(mission(id, state));
    const auto refused = kestravo_plan_replace(db, id, {planned("t1")}, "codex");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(app_error_message(refused.error()), "the plan can only change before the mission runs");
  }
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_tasks"), 0);
  insert(mission("omdraft", MissionState::Draft));
  EXPECT_TRUE(kestravo_plan_replace(db, "omdraft", {planned("t1")}, "codex").has_value());
  EXPECT_EQ(kestravo_plan_replace(db, "nope", {planned("t1")}, "codex").error().kind(), ErrorKind::NotFound);
}

// A caller's transaction (a creation, say) takes the plan replacement back with everything else.
TEST_F(StoreTest, PlanReplacementInsideACallersTransactionRollsBackWithIt) {
  {
    // The replacement meets a transaction that is already open and has to work within it, since
    // SQLite does not allow a second BEGIN inside one.
    auto transaction = store::Transaction::begin(db).value();
    insert(mission("om1", MissionState::Draft));
    ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1")}, "codex").has_value());
    ASSERT_TRUE(kestravo_mission_set_state(db, "om1", MissionState::Ready, std::nullopt).has_value());
    // Still open after three writes: had one of them committed, the rollback at the end of the
    // block would come too late.
    EXPECT_TRUE(db.in_transaction());
  }
  // The block ended without a commit, and the transaction took the mission, its plan and the state
  // change back as it was destroyed.
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_missions") + number("SELECT count(*) FROM kestravo_tasks"), 0);
  {
    auto transaction = store::Transaction::begin(db).value();
    insert(mission("om1", MissionState::Draft));
    ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1")}, "codex").has_value());
    // The same kind of work with a commit stays, which shows that the empty tables above come from
    // the rollback.
    ASSERT_TRUE(transaction.commit().has_value());
  }
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_tasks"), 1);
}

TEST_F(StoreTest, PlanClearRemovesTasksAndEdgesOfThatMissionOnly) {
  insert(mission("om1"));
  insert(mission("om2"));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1"), planned("t2", {"t1"})}, "codex").has_value());
  // Both missions use the same keys, so a removal that matched keys without the mission would also
  // empty om2.
  ASSERT_TRUE(kestravo_plan_replace(db, "om2", {planned("t1"), planned("t2", {"t1"})}, "codex").has_value());
  ASSERT_TRUE(kestravo_plan_clear(db, "om1"));
  EXPECT_EQ(text("SELECT mission_id FROM kestravo_tasks GROUP BY mission_id"), "om2|");
  EXPECT_EQ(text("SELECT mission_id FROM kestravo_edges GROUP BY mission_id"), "om2|");
}

TEST_F(StoreTest, ListsByStateAndByFolder) {
  // The order of insertion matches neither listing, and oma and omb share a creation time so that
  // the id has to decide between them.
  insert(mission("omb", MissionState::Running, 200));
  insert(mission("oma", MissionState::Planning, 200));
  insert(mission("omc", MissionState::Done, 100));
  insert(mission("omd", MissionState::Ready, 300, "/w/Project"));
  const auto ids = [](const std::vector<KestravoMission>& missions) {
    std::string out;
    for (const auto& m : missions) out += m.id + " ";
    return out;
  };
  // Sorted by creation time from the oldest, then by id: oma comes before omb as both have 200.
  EXPECT_EQ(ids(kestravo_missions_load(db, {MissionState::Planning, MissionState::Running}).value()), "oma omb ");
  // An empty list of states selects nothing; it does not mean every state.
  EXPECT_EQ(ids(kestravo_missions_load(db, {}).value()), "");
  EXPECT_EQ(ids(kestravo_missions_load(db, {kAllMissionStates.begin(), kAllMissionStates.end()}).value()),
            "omc oma omb omd ");
  // Newest first, equal times by id; folders compare byte for byte.
  EXPECT_EQ(ids(kestravo_missions_of_folder(db, "/w/project").value()), "oma omb omc ");
  EXPECT_EQ(ids(kestravo_missions_of_folder(db, "/w/Project").value()), "omd ");
  EXPECT_EQ(ids(kestravo_missions_of_folder(db, "/w/PROJECT").value()), "");
}

// One broken row must not stop the planner for every other mission.
TEST_F(StoreTest, UnreadableMissionRowsAreSkippedAndReported) {
  // Creation times from 100 to 400 fix the order in which the unreadable missions are reported.
  insert(mission("om1", MissionState::Running, 100));
  insert(mission("om2", MissionState::Running, 200));
  insert(mission("om3", MissionState::Running, 300));
  insert(mission("om4", MissionState::Running, 400));
  // With a capital letter this matches no known state, so looking for "running" alone would miss
  // the row. The list still has to report it.
  exec("UPDATE kestravo_missions SET state = 'Running' WHERE id = 'om2'");
  exec("UPDATE kestravo_missions SET report = '{\"summary\":' WHERE id = 'om3'");
  exec("UPDATE kestravo_missions SET mode = 'turbo' WHERE id = 'om4'");
  std::vector<UnreadableMission> unreadable;
  const auto loaded = kestravo_missions_load(db, {MissionState::Running}, &unreadable).value();
  // The call succeeds with the readable mission while the other three go to the separate list,
  // each with its id and the reason.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, "om1");
  ASSERT_EQ(unreadable.size(), 3u);
  EXPECT_EQ(unreadable[0].id, "om2");
  EXPECT_EQ(unreadable[0].error.kind(), ErrorKind::Db);
  EXPECT_EQ(app_error_message(unreadable[0].error),
            "database error: could not read column state: unknown mission state Running");
  // The exact wording of the JSON error is left open; the column name and the line position are
  // what must appear.
  EXPECT_NE(app_error_message(unreadable[1].error).find("could not read column report: "), std::string::npos);
  EXPECT_NE(app_error_message(unreadable[1].error).find("line 1"), std::string::npos);
  EXPECT_EQ(app_error_message(unreadable[2].error), "database error: could not read column mode: unknown mode turbo");

  std::vector<UnreadableMission> of_folder;
  // The listing by folder handles the same broken rows in the same way.
  EXPECT_EQ(kestravo_missions_of_folder(db, "/w/project", &of_folder).value().size(), 1u);
  EXPECT_EQ(of_folder.size(), 3u);
  // The single read names the fault.
  EXPECT_EQ(kestravo_mission_get(db, "om2").error().kind(), ErrorKind::Db);
}

TEST_F(StoreTest, UnreadableTaskRowFailsItsMissionsTaskList) {
  insert(mission("om1"));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1"), planned("t2")}, "codex").has_value());
  // Valid JSON followed by further text must be refused too, not cut off after the object.
  exec("UPDATE kestravo_tasks SET verification = '{\"startedMs\":1} trailing' WHERE id = 'om1-t2'");
  const auto tasks = kestravo_tasks_load(db, "om1");
  // Missions skip a broken row, but here one unreadable task fails the whole list, although t1
  // could be read.
  ASSERT_FALSE(tasks.has_value());
  EXPECT_NE(app_error_message(tasks.error()).find("could not read column verification"), std::string::npos);
  // Clears the first fault before setting the next, so the error can come just from scope.
  exec("UPDATE kestravo_tasks SET verification = NULL, scope = 'src' WHERE id = 'om1-t2'");
  EXPECT_NE(app_error_message(kestravo_tasks_load(db, "om1").error()).find("could not read column scope"),
            std::string::npos);
  // An empty JSON list is a valid scope, which leaves the state as the one fault.
  exec("UPDATE kestravo_tasks SET scope = '[]', state = 'finished' WHERE id = 'om1-t2'");
  EXPECT_EQ(app_error_message(kestravo_task_get(db, "om1-t2").error()),
            "database error: could not read column state: unknown task state finished");
}

TEST_F(StoreTest, DeletionRemovesTheMissionWithItsRowsAndNotesOnly) {
  insert(mission("om1"));
  insert(mission("om2"));
  for (const char* id : {"om1", "om2"}) {
    ASSERT_TRUE(kestravo_plan_replace(db, id, {planned("t1"), planned("t2", {"t1"})}, "codex").has_value());
    ASSERT_TRUE(kestravo_event_add(db, id, std::nullopt, "created", std::nullopt));
  }
  // The workspace note carries the same id as the deleted mission, so the deletion has to match
  // the scope as well as the id.
  exec(
      "INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) VALUES "
      "('mission', 'om1', 'verified', 'kestravo', 'a', 1, 1), ('mission', 'om2', 'verified', 'kestravo', 'b', 1, 1),"
      "('workspace', 'om1', 'note', 'user', 'c', 1, 1)");
  ASSERT_TRUE(kestravo_mission_delete(db, "om1"));
  for (const char* table : {"kestravo_missions", "kestravo_tasks", "kestravo_edges", "kestravo_events"}) {
    // The missions table names its key id, while the other three refer to it as mission_id.
    EXPECT_EQ(text(std::string("SELECT DISTINCT ") + (std::string(table) == "kestravo_missions" ? "id" : "mission_id") +
                   " FROM " + table),
              "om2|")
        << table;
  }
  EXPECT_EQ(text("SELECT scope || ':' || scope_id FROM memory_entries ORDER BY id"), "mission:om2|workspace:om1|");
}

TEST_F(StoreTest, DeletionIsOneTransaction) {
  insert(mission("om1"));
  ASSERT_TRUE(kestravo_plan_replace(db, "om1", {planned("t1")}, "codex").has_value());
  // The last statement fails: nothing of the mission may be gone.
  exec("DROP TABLE memory_entries");
  // The tables of the planner are intact, so the failure comes when the notes are to be removed,
  // after the other deletions.
  EXPECT_FALSE(kestravo_mission_delete(db, "om1").has_value());
  // One mission and one task are still there, which makes two.
  EXPECT_EQ(number("SELECT count(*) FROM kestravo_missions") + number("SELECT count(*) FROM kestravo_tasks"), 2);
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace zolt::kestravo
