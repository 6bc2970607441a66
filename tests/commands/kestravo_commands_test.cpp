/*
 * Sends the mission commands through the dispatcher as JSON and checks both the answers and what
 * they leave behind: mission and task rows, the mission's log, audit rows and the events that
 * announce a changed mission. A test usually creates its mission with kestravo_create, in the
 * planning state without a plan or ready with one, and then approves, edits, cancels or replans
 * it. The runner isn't driven here, so put_mission, put_task and sql write the states that a run
 * would lead to. Refusals are compared by kind and text, often followed by a check that nothing
 * was stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "commands/kestravo_fixture.h"
#include "core/app_state.h"
#include "kestravo/state.h"
#include "kestravo/store.h"

namespace zolt::commands {
namespace {

namespace fs = std::filesystem;

// The planner's commands through the dispatcher, on a real repository and a real database.
class KestravoCommandsTest : public ::testing::Test, public test::KestravoFixture {
 protected:
  // The commands answer with the resolved path, so symbolic links in the temporary directory's
  // path are resolved here too. canonical throws if the folder doesn't exist.
  std::string folder() const { return fs::canonical(repo.path()).string(); }
  kestravo::KestravoState& planner() { return *state->kestravo; }

  // Rows read "action|target|detail", with "-" for a missing detail. The prefix picks one action
  // or a family of them and leaves out rows written by other commands, such as those that set up
  // the workspace.
  std::vector<std::string> audit_of(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& row : audit_rows()) {
      if (row.starts_with(prefix)) out.push_back(row);
    }
    return out;
  }

  // A mission with the three-task plan, approved and then put where a test needs it.
  std::string running_mission() {
    // The approval also creates the worktree mission, which putting the state straight into the
    // database would not do.
    const std::string id = create_id({}, three_tasks());
    ok("kestravo_approve", {{"id", id}});
    return id;
  }
};

// Returns the keys in the order the object holds them, so comparing with a list fixes the order of
// the fields as well as their names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// --- creation ---

TEST_F(KestravoCommandsTest, CreatingWithoutAPlanStoresAPlanningMission) {
  const Json mission = create({{"objective", "  Add a greeting module \n"}, {"verifyCommand", "  make test  "}});
  EXPECT_EQ(keys_of(mission),
            (std::vector<std::string>{"id", "repoRoot", "folder", "objective", "state", "planner", "worker", "mode",
                                      "maxParallel", "maxRounds", "verifyCommand", "verifyTimeoutSecs",
                                      "allowUncommitted", "worktreeMission", "plannerConversation", "report", "error",
                                      "createdMs", "updatedMs"}));
  const std::string id = mission["id"];
  // regex_match has to cover the whole string, so the id is exactly "om" and eight lowercase hex
  // digits.
  EXPECT_TRUE(std::regex_match(id, std::regex("om[0-9a-f]{8}"))) << id;
  EXPECT_EQ(mission["state"], "planning");
  EXPECT_EQ(mission["folder"], folder());
  // The repository's root itself is the open workspace, which is why both paths are the same.
  EXPECT_EQ(mission["repoRoot"], folder());
  EXPECT_EQ(mission["objective"], "Add a greeting module");
  EXPECT_EQ(mission["verifyCommand"], "make test");
  EXPECT_TRUE(mission["mode"].is_null());
  EXPECT_TRUE(mission["worktreeMission"].is_null());
  EXPECT_TRUE(mission["error"].is_null());
  EXPECT_EQ(log(id), (std::vector<std::string>{"created|the mission was created"}));
  EXPECT_TRUE(tasks(id).empty());
  // The objective reaches the audit already trimmed, as it does the mission.
  EXPECT_EQ(audit_of("kestravo."),
            (std::vector<std::string>{"kestravo.create|" + folder() + "|Add a greeting module"}));
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));
}

TEST_F(KestravoCommandsTest, CreatingWithAPlanWaitsForApproval) {
  // One task here and three below cover both the singular and the plural of the log text.
  const Json one = create({{"worker", "codex"}, {"mode", "editAuto"}}, Json::array({task("T 1")}));
  EXPECT_EQ(one["state"], "ready");
  EXPECT_EQ(one["mode"], "editAuto");
  EXPECT_EQ(log(one["id"]),
            (std::vector<std::string>{"planned|a plan of 1 task was given; it waits for your approval"}));
  const auto stored = tasks(one["id"]);
  ASSERT_EQ(stored.size(), 1u);
  // The key is normalised: "T 1" loses its space and its capital. Task ids are built from the
  // result.
  EXPECT_EQ(stored[0].key, "t1");
  // The engine comes from the mission's worker setting.
  EXPECT_EQ(stored[0].engine, "codex");

  const std::string three = create_id({}, three_tasks());
  EXPECT_EQ(log(three), (std::vector<std::string>{"planned|a plan of 3 tasks was given; it waits for your approval"}));
  EXPECT_EQ(tasks(three).size(), 3u);
}

TEST_F(KestravoCommandsTest, CreatingChecksEverySettingBeforeTheWorkspace) {
  // With no workspace open, a bad setting is still what the answer names.
  set_open_workspace(*state, std::nullopt);
  struct Case {
    Json changes;
    // null stands for no plan at all and is accepted, while an empty array is a plan without tasks
    // and is refused.
    Json plan;
    std::string message;
  };
  // Most numeric and length cases sit one step outside a limit: 6001 characters, 0 and 5 parallel
  // tasks, 4 rounds, 9 and 3601 seconds. The last case shows that keys are compared after they are
  // normalised, as "T1" becomes "t1".
  const std::vector<Case> cases = {
      {{{"objective", " \n\t "}}, nullptr, "invalid input: the mission needs an objective"},
      {{{"objective", std::string(6001, 'x')}}, nullptr, "invalid input: the objective is longer than 6000 characters"},
      {{{"planner", "Claude"}},
       nullptr,
       "invalid input: the planner must be Claude Code or Codex (the agents whose progress ZOLTMIRVA can follow), not "
       "Claude"},
      {{{"worker", "gemini"}},
       nullptr,
       "invalid input: the worker must be Claude Code or Codex (the agents whose progress ZOLTMIRVA can follow), not "
       "gemini"},
      {{{"mode", "plan"}},
       nullptr,
       "invalid input: the agents of a mission change files; plan mode is for the planner only"},
      {{{"maxParallel", 0}}, nullptr, "invalid input: between 1 and 4 tasks run at the same time"},
      {{{"maxParallel", 5}}, nullptr, "invalid input: between 1 and 4 tasks run at the same time"},
      {{{"maxRounds", 4}}, nullptr, "invalid input: at most 3 correction rounds"},
      {{{"verifyCommand", "make\ttest"}},
       nullptr,
       "invalid input: the verification command must be one line of at most 500 characters"},
      {{{"verifyCommand", "make\ntest"}},
       nullptr,
       "invalid input: the verification command must be one line of at most 500 characters"},
      {{{"verifyCommand", std::string(501, 'x')}},
       nullptr,
       "invalid input: the verification command must be one line of at most 500 characters"},
      {{{"verifyTimeoutSecs", 9}}, nullptr, "invalid input: the verification timeout must be between 10 s and 1 h"},
      {{{"verifyTimeoutSecs", 3601}}, nullptr, "invalid input: the verification timeout must be between 10 s and 1 h"},
      {Json::object(), Json::array(), "invalid input: the plan has no tasks"},
      {Json::object(), Json::array({task("t1"), task("T1")}), "invalid input: two tasks of the plan are called \"t1\""},
  };
  // Each case changes one thing in a configuration that is otherwise valid, so the message can
  // only come from that change.
  for (const auto& c : cases) {
    EXPECT_EQ(fails("kestravo_create", {{"config", config(c.changes)}, {"plan", c.plan}}, "InvalidInput"), c.message)
        << c.changes.dump();
  }
  // The unchanged configuration gets as far as the workspace check. This shows that the cases
  // above were refused earlier.
  EXPECT_EQ(fails("kestravo_create", {{"config", config()}, {"plan", nullptr}}, "NoWorkspace"), "no workspace is open");
  // A required setting that is missing never reaches the body.
  Json partial = config();
  partial.erase("maxRounds");
  EXPECT_FALSE(call("kestravo_create", {{"config", partial}}).ok);
  // Covers all the refused calls above at once: none of them announced a mission or wrote an audit
  // row.
  EXPECT_TRUE(changed_events().empty());
  EXPECT_TRUE(audit_of("kestravo.").empty());
}

TEST_F(KestravoCommandsTest, CreatingAcceptsTheLimitsThemselves) {
  // 6000 characters of two bytes each: characters are counted, not bytes.
  std::string objective;
  for (int i = 0; i < 6000; ++i) objective += "é";
  // The accepted side of the limits: 0 rounds, 4 parallel tasks, 3600 seconds and 6000 characters,
  // which are 12000 bytes here.
  const Json mission = create({{"objective", objective},
                               {"maxRounds", 0},
                               {"maxParallel", 4},
                               {"verifyCommand", "   "},
                               {"verifyTimeoutSecs", 3600}});
  EXPECT_EQ(mission["maxRounds"], 0);
  // A command of spaces alone is trimmed to nothing and stored as null, the same as no command.
  EXPECT_TRUE(mission["verifyCommand"].is_null());
  // The audit detail keeps the first 200 characters.
  std::string first;
  // 200 characters are 400 bytes here, so a cut at 200 bytes would keep just 100 of them and fail
  // the comparison.
  for (int i = 0; i < 200; ++i) first += "é";
  EXPECT_EQ(audit_of("kestravo.create"), (std::vector<std::string>{"kestravo.create|" + folder() + "|" + first}));
}

TEST_F(KestravoCommandsTest, CreatingNeedsATrustedRepositoryWithACommitAndACleanCheckout) {
  // The repository is otherwise usable at this point, so the missing trust is the one reason to
  // refuse.
  ok("workspace_trust_set", {{"trusted", false}});
  EXPECT_EQ(fails("kestravo_create", {{"config", config()}}, "Conflict"),
            "KESTRAVO's agents run without their own folder trust prompt, so a mission needs a folder you trust: "
            "trust this folder first.");
  trust();

  test::GitRepo empty;
  // Trust belongs to a folder, so each newly opened one is trusted before the call. Otherwise the
  // trust refusal would hide the one about git.
  open_workspace({empty.path()});
  trust();
  EXPECT_EQ(fails("kestravo_create", {{"config", config()}}, "InvalidInput"),
            "invalid input: KESTRAVO runs every task in a worktree of its own, which is not possible here: the "
            "repository has no commits yet (worktrees start from the last commit)");

  test::TempDir plain;
  open_workspace({plain.path()});
  trust();
  EXPECT_EQ(fails("kestravo_create", {{"config", config()}}, "InvalidInput"),
            "invalid input: KESTRAVO runs every task in a worktree of its own, which is not possible here: the folder "
            "is not a git repository");

  // This folder was trusted again above and that is remembered, so it needs no second trust call.
  open_workspace({repo.path()});
  repo.write("a.txt", "changed\n");
  // The two files written here count one each. The full wording of this refusal is compared in the
  // approval test.
  repo.write("new.txt", "new\n");
  const std::string refused = fails("kestravo_create", {{"config", config()}}, "Conflict");
  EXPECT_TRUE(refused.starts_with("Your checkout has 2 uncommitted changes.")) << refused;
  EXPECT_TRUE(changed_events().empty());
  {
    auto connection = state->db->lock();
    // A failed query gives -1, so it can't pass for an empty table.
    EXPECT_EQ(connection->query_int64("SELECT count(*) FROM kestravo_missions").value_or(-1), 0);
  }
  // The same two changes are still there; the setting alone makes the difference.
  EXPECT_EQ(create({{"allowUncommitted", true}})["allowUncommitted"], true);
}

// --- list and view ---

TEST_F(KestravoCommandsTest, ListingCountsTheTasksOfTheOpenFoldersMissionsNewestFirst) {
  const std::string older = create_id();
  const std::string newer = create_id(
      {}, Json::array({task("a"), task("b"), task("c"), task("d"), task("e"), task("f"), task("g"), task("h")}));
  // One task for each state, in plan order, so that each state's place in the counts can be told
  // from the totals.
  const std::vector<std::string> task_states = {"pending", "ready",   "running", "verifying",
                                                "done",    "blocked", "failed",  "cancelled"};
  const auto stored = tasks(newer);
  for (std::size_t i = 0; i < stored.size(); ++i) put_task(stored[i].id, task_states[i]);
  // Both missions may have been created within the same millisecond, so their times are set by
  // hand to make the order certain.
  sql("UPDATE kestravo_missions SET created_ms = 1000 WHERE id = ?1", {older});
  sql("UPDATE kestravo_missions SET created_ms = 2000 WHERE id = ?1", {newer});

  Json list = ok("kestravo_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"mission", "counts"}));
  EXPECT_EQ(list[0]["mission"]["id"], newer);
  // The eight tasks split up as follows: done is 1, busy is running and verifying, stopped is
  // blocked, failed and cancelled. Pending and ready appear in the total alone, so 1 + 2 + 3
  // leaves 2 of the 8.
  EXPECT_EQ(list[0]["counts"].dump(), R"({"total":8,"done":1,"busy":2,"stopped":3})");
  EXPECT_EQ(list[1]["mission"]["id"], older);
  EXPECT_EQ(list[1]["counts"].dump(), R"({"total":0,"done":0,"busy":0,"stopped":0})");

  // Equal creation times: the smaller id first.
  sql("UPDATE kestravo_missions SET created_ms = 1000");
  list = ok("kestravo_list");
  // Ids compare as text. Neither is known beforehand, so the expected one is worked out here.
  EXPECT_EQ(list[0]["mission"]["id"], std::min(older, newer));

  // Another folder's mission, and one whose folder differs only in letter case, are not listed: two
  // folders with such names are different folders on this system.
  sql("UPDATE kestravo_missions SET folder = upper(folder) WHERE id = ?1", {older});
  list = ok("kestravo_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["mission"]["id"], newer);

  set_open_workspace(*state, std::nullopt);
  // Without a workspace the list is empty and not an error, unlike creating a mission.
  EXPECT_EQ(ok("kestravo_list"), Json::array());
}

TEST_F(KestravoCommandsTest, ViewingShowsTheWholeMission) {
  const std::string id = create_id({}, three_tasks());
  Json view = ok("kestravo_view", {{"id", id}});
  EXPECT_EQ(keys_of(view),
            (std::vector<std::string>{"mission", "tasks", "edges", "events", "sessions", "plannerSession", "review"}));
  EXPECT_EQ(view["mission"]["id"], id);
  ASSERT_EQ(view["tasks"].size(), 3u);
  EXPECT_EQ(view["tasks"][0]["id"], id + "-t1");
  EXPECT_EQ(view["tasks"][2]["position"], 2);
  // Both edges lead to t3, from the tasks it waits for. Comparing the text also checks the order
  // of the edges.
  EXPECT_EQ(view["edges"].dump(), Json::array({Json{{"fromTask", id + "-t1"}, {"toTask", id + "-t3"}},
                                               Json{{"fromTask", id + "-t2"}, {"toTask", id + "-t3"}}})
                                      .dump());
  ASSERT_EQ(view["events"].size(), 1u);
  EXPECT_EQ(view["events"][0]["kind"], "planned");
  EXPECT_EQ(view["sessions"], Json::object());
  EXPECT_TRUE(view["plannerSession"].is_null());
  EXPECT_TRUE(view["review"].is_null());

  {
    // The session numbers are written into the runner's maps by hand, with no process behind them.
    // The lock ends with the block, before the view is asked for again.
    auto runner = planner().lock_runner();
    runner->taskSessions[id + "-t2"] = 41;
    runner->taskSessions["om00000000-t2"] = 99;  // another mission's task
    runner->missionSessions[id] = 40;
  }
  view = ok("kestravo_view", {{"id", id}});
  // Filled from the runner and keyed by task id. The entry of the other mission is left out.
  EXPECT_EQ(view["sessions"], (Json{{id + "-t2", 41}}));
  EXPECT_EQ(view["plannerSession"], 40);

  // The newest 200 entries of a longer log, oldest of them first.
  {
    auto connection = state->db->lock();
    // With the "planned" entry from the creation the log has 350 entries. The newest 200 start at
    // the 151st, which is note 149, and end with note 348.
    for (int i = 0; i < 349; ++i) {
      ASSERT_TRUE(kestravo::kestravo_event_add(*connection, id, std::nullopt, "note", std::to_string(i)));
    }
  }
  view = ok("kestravo_view", {{"id", id}});
  ASSERT_EQ(view["events"].size(), 200u);
  EXPECT_EQ(view["events"][0]["detail"], "149");
  EXPECT_EQ(view["events"][199]["detail"], "348");
  EXPECT_LT(view["events"][0]["id"].get<std::int64_t>(), view["events"][1]["id"].get<std::int64_t>());

  // Any folder's mission, with no workspace open.
  set_open_workspace(*state, std::nullopt);
  EXPECT_EQ(ok("kestravo_view", {{"id", id}})["mission"]["id"], id);
  EXPECT_EQ(fails("kestravo_view", {{"id", "omnothing"}}, "NotFound"),
            "not found: there is no KESTRAVO mission omnothing");
}

TEST_F(KestravoCommandsTest, ViewingShowsTheReviewWorktreeMissionWhileItsRowExists) {
  const std::string id = running_mission();
  const auto worktree_mission = mission(id).worktreeMission;
  ASSERT_TRUE(worktree_mission);
  Json review = ok("kestravo_view", {{"id", id}})["review"];
  EXPECT_EQ(keys_of(review),
            (std::vector<std::string>{"id", "repoRoot", "baseCommit", "baseBranch", "objective", "reviewBranch",
                                      "reviewPath", "reviewCommit", "createdMs", "updatedMs"}));
  EXPECT_EQ(review["id"], *worktree_mission);
  // rev-parse prints the hash and a newline; the first 40 characters are the hash alone.
  EXPECT_EQ(review["baseCommit"], repo.git({"rev-parse", "HEAD"}).substr(0, 40));

  // With the row gone the view still answers, and its review is null.
  sql("DELETE FROM worktree_missions WHERE id = ?1", {*worktree_mission});
  EXPECT_TRUE(ok("kestravo_view", {{"id", id}})["review"].is_null());
}

// --- plan review ---

TEST_F(KestravoCommandsTest, EditingReplacesTheWaitingPlan) {
  // The plan is checked before the mission is looked up: an unknown id with an empty plan is told
  // about the plan, and with a good plan about the id.
  EXPECT_EQ(fails("kestravo_set_plan", {{"id", "omunknown"}, {"plan", Json::array()}}, "InvalidInput"),
            "invalid input: the plan has no tasks");
  EXPECT_EQ(fails("kestravo_set_plan", {{"id", "omunknown"}, {"plan", three_tasks()}}, "NotFound"),
            "not found: there is no KESTRAVO mission omunknown");

  const std::string id = create_id({{"worker", "codex"}}, three_tasks());
  // Drops the creation's event, so the list compared below holds one entry for each of the two
  // edits.
  clear_changed_events();
  EXPECT_TRUE(ok("kestravo_set_plan", {{"id", id}, {"plan", Json::array({task("only")})}}).is_null());
  auto stored = tasks(id);
  ASSERT_EQ(stored.size(), 1u);
  // A task's id is the mission's id, a dash and the normalised key.
  EXPECT_EQ(stored[0].id, id + "-only");
  EXPECT_EQ(stored[0].engine, "codex");
  EXPECT_EQ(last_log(id), "edited|the plan was edited: 1 task");
  ok("kestravo_set_plan", {{"id", id}, {"plan", three_tasks()}});
  EXPECT_EQ(last_log(id), "edited|the plan was edited: 3 tasks");
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Ready);
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id, id}));
  // Edits go into the mission's log but leave no audit row, unlike creating and approving.
  EXPECT_TRUE(audit_of("kestravo.set").empty());

  put_mission(id, "running");
  EXPECT_EQ(fails("kestravo_set_plan", {{"id", id}, {"plan", Json::array({task("x")})}}, "Conflict"),
            "the plan can be edited only while it waits for approval");
  // The refused edit left the earlier three tasks in place.
  EXPECT_EQ(tasks(id).size(), 3u);
}

TEST_F(KestravoCommandsTest, ReplanningClearsThePlanOfAMissionWhoseTasksNeverRan) {
  const std::string id = create_id({}, three_tasks());
  {
    auto connection = state->db->lock();
    kestravo::Report report;
    // Gives the replanning a report to clear; a mission that hasn't run would have none, and the
    // check below would prove nothing.
    report.summary = "an old report";
    ASSERT_TRUE(kestravo::kestravo_mission_set_report(*connection, id, report));
  }
  clear_changed_events();
  EXPECT_TRUE(ok("kestravo_replan", {{"id", id}}).is_null());
  const auto replanned = mission(id);
  EXPECT_EQ(replanned.state, kestravo::MissionState::Planning);
  EXPECT_FALSE(replanned.report);
  EXPECT_TRUE(tasks(id).empty());
  EXPECT_TRUE(ok("kestravo_view", {{"id", id}})["edges"].empty());
  EXPECT_EQ(last_log(id), "replanning|the mission is planned again");
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));

  // Cancelled before any task got a worktree: planned again the same way.
  const std::string cancelled = create_id({}, three_tasks());
  ok("kestravo_cancel", {{"id", cancelled}});
  ok("kestravo_replan", {{"id", cancelled}});
  EXPECT_EQ(mission(cancelled).state, kestravo::MissionState::Planning);
}

TEST_F(KestravoCommandsTest, ReplanningRefusesAMissionWhoseTasksRan) {
  const std::string never =
      "only a mission whose tasks never started can be planned again; start a new mission instead";
  const std::string id = create_id({}, three_tasks());
  for (const char* refused : {"running", "done", "planning"}) {
    put_mission(id, refused);
    EXPECT_EQ(fails("kestravo_replan", {{"id", id}}, "Conflict"), never) << refused;
  }
  put_mission(id, "failed");
  // A worktree on a task is the sign that it ran. A failed mission without one could be planned
  // again, as the cancelled one in the test above was.
  put_task(id + "-t2", "failed", "wt01");
  EXPECT_EQ(fails("kestravo_replan", {{"id", id}}, "Conflict"), never);
  put_mission(id, "ready");
  // In the ready state the mission's own state allows a new plan, so the refusal comes from the
  // tasks and has another text.
  EXPECT_EQ(fails("kestravo_replan", {{"id", id}}, "Conflict"), "tasks of this mission have run; its plan stays");
  EXPECT_EQ(tasks(id).size(), 3u);
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Ready);
}

TEST_F(KestravoCommandsTest, ApprovingGivesTheMissionItsWorktreeMissionAndStartsIt) {
  const std::string id = create_id({{"objective", "Greet the world"}}, three_tasks());
  clear_changed_events();
  EXPECT_TRUE(ok("kestravo_approve", {{"id", id}}).is_null());
  const auto approved = mission(id);
  EXPECT_EQ(approved.state, kestravo::MissionState::Running);
  ASSERT_TRUE(approved.worktreeMission);
  const Json review = ok("kestravo_view", {{"id", id}})["review"];
  // The worktree mission takes over the objective and starts from the branch that is checked out.
  EXPECT_EQ(review["objective"], "Greet the world");
  EXPECT_EQ(review["baseBranch"], "main");
  EXPECT_EQ(last_log(id), "approved|the plan was approved; the tasks start");
  EXPECT_EQ(audit_of("kestravo.approve"), (std::vector<std::string>{"kestravo.approve|" + id + "|-"}));
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));

  // A second approval is refused by state, and the answer names the state the mission is in.
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "Conflict"),
            "only a plan that waits for approval can start (the mission is running)");
  EXPECT_EQ(fails("kestravo_approve", {{"id", "omunknown"}}, "NotFound"),
            "not found: there is no KESTRAVO mission omunknown");
}

TEST_F(KestravoCommandsTest, ApprovingKeepsAWorktreeMissionTheMissionAlreadyHas) {
  const std::string id = running_mission();
  const auto first = mission(id).worktreeMission;
  ok("kestravo_cancel", {{"id", id}});
  ok("kestravo_replan", {{"id", id}});
  // Nothing plans the mission in this test, so it is put into ready by hand. This has to come
  // before the plan is set, as a plan is accepted only while it waits for approval.
  put_mission(id, "ready");
  ok("kestravo_set_plan", {{"id", id}, {"plan", three_tasks()}});
  // Uncommitted changes would refuse a new worktree mission; none is made, so none is checked.
  repo.write("dirty.txt", "x\n");
  ok("kestravo_approve", {{"id", id}});
  EXPECT_EQ(mission(id).worktreeMission, first);
  // Locked until the test ends, with no command after it. Tests that go on with commands lock in a
  // block of their own.
  auto connection = state->db->lock();
  EXPECT_EQ(connection->query_int64("SELECT count(*) FROM worktree_missions").value_or(-1), 1);
}

TEST_F(KestravoCommandsTest, ApprovingRefusesUncommittedChangesUnlessAllowed) {
  const std::string id = create_id({}, three_tasks());
  repo.write("a.txt", "changed\n");
  const std::string one = fails("kestravo_approve", {{"id", id}}, "Conflict");
  EXPECT_EQ(one,
            "Your checkout has 1 uncommitted change. Worktrees start from the last commit (HEAD); your changes stay "
            "in your checkout and are not seen by the agents. Confirm to go on; ZOLTMIRVA never stashes or commits "
            "them for you.");
  repo.write("b.txt", "new\n");
  // null counts as not given, so the mission's own setting still applies and the second file
  // brings the count to 2.
  EXPECT_TRUE(fails("kestravo_approve", {{"id", id}, {"allowUncommitted", nullptr}}, "Conflict")
                  .starts_with("Your checkout has 2 uncommitted changes."));
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Ready);
  // The refusal comes before a worktree mission is made, so none is left behind and the approval
  // can be tried again.
  EXPECT_FALSE(mission(id).worktreeMission);
  EXPECT_TRUE(audit_of("kestravo.approve").empty());
  EXPECT_EQ(changed_events(), (std::vector<std::string>{id}));  // the creation's only

  ok("kestravo_approve", {{"id", id}, {"allowUncommitted", true}});
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Running);

  // A mission created with the changes allowed needs no second confirmation.
  const std::string allowed = create_id({{"allowUncommitted", true}}, three_tasks());
  // Both files are still uncommitted here and no argument is given, so the mission's stored
  // setting is what lets it start.
  ok("kestravo_approve", {{"id", allowed}});
}

TEST_F(KestravoCommandsTest, ApprovingNeedsTheMissionsFolderOpenAndTrusted) {
  const std::string id = create_id({}, three_tasks());
  test::GitRepo other;
  other.write("x.txt", "x\n");
  other.commit_all("x");
  open_workspace({other.path()});
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "Conflict"), "open the mission's folder first");
  set_open_workspace(*state, std::nullopt);
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "Conflict"), "open the mission's folder first");

  open_workspace({repo.path()});
  // Folders compare after "\" and trailing "/" are made alike, and letter case counts.
  sql("UPDATE kestravo_missions SET folder = upper(folder) WHERE id = ?1", {id});
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "Conflict"), "open the mission's folder first");
  // The two added slashes don't make it another folder, so the refusal that follows is about trust
  // and not about the path.
  sql("UPDATE kestravo_missions SET folder = ?2 WHERE id = ?1", {id, folder() + "//"});

  // Trust taken back after the mission was made stops it from starting.
  ok("workspace_trust_set", {{"trusted", false}});
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "Conflict"),
            "KESTRAVO's agents run without their own folder trust prompt, so a mission needs a folder you trust: "
            "trust this folder first.");
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Ready);
  trust();
  ok("kestravo_approve", {{"id", id}});
}

TEST_F(KestravoCommandsTest, ApprovingInAFolderThatIsNoLongerARepositorySaysWhy) {
  const std::string id = create_id({}, three_tasks());
  // The folder itself stays open and trusted, so those checks pass and the refusal comes from
  // looking for the repository. The mission stays ready.
  fs::remove_all(repo.path() + "/.git");
  EXPECT_EQ(fails("kestravo_approve", {{"id", id}}, "InvalidInput"),
            "invalid input: one worktree per agent is not possible here: the folder is not a git repository");
  EXPECT_EQ(mission(id).state, kestravo::MissionState::Ready);
}

}  // namespace
}  // namespace zolt::commands
