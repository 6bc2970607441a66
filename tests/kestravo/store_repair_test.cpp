// The start-up repair of missions and tasks that were at work when the program stopped.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace zolt::kestravo {
namespace {

// Builds missions frozen in chosen states, runs the start-up repair once and reads the tables back
// with plain SQL. The helper goes through the store to create the rows and then overwrites the
// states directly, since the normal calls would refuse such combinations.
class StoreRepair : public test::StoreTest {
 protected:
  void add(const std::string& id, MissionState state, std::uint64_t created,
           const std::vector<std::pair<std::string, const char*>>& tasks) {
    // Starts as a draft because a plan can be written only before the mission runs; the wanted
    // state is set after the plan is in place.
    insert(mission(id, MissionState::Draft, created));
    std::vector<PlannedTask> plan;
    for (const auto& [key, _] : tasks) plan.push_back(planned(key));
    ASSERT_TRUE(kestravo_plan_replace(db, id, plan, "codex").has_value());
    for (const auto& [key, task_state] : tasks) {
      // Task ids are the mission id, a dash and the key, so key p of oma is updated as oma-p.
      exec("UPDATE kestravo_tasks SET state = '" + std::string(task_state) + "' WHERE id = '" + id + "-" + key + "'");
    }
    exec("UPDATE kestravo_missions SET state = '" + std::string(mission_state_text(state)) + "' WHERE id = '" + id +
         "'");
  }
};

TEST_F(StoreRepair, CancelsMissionsAtWorkWithTheirActiveTasks) {
  // One task in each of eight states shows which ones count as active.
  add("oma", MissionState::Running, 1,
      {{"p", "pending"},
       {"r", "ready"},
       {"u", "running"},
       {"v", "verifying"},
       {"d", "done"},
       {"b", "blocked"},
       {"f", "failed"},
       {"c", "cancelled"}});
  add("omb", MissionState::Planning, 2, {});
  add("omc", MissionState::Integrating, 3, {{"d", "done"}});
  add("omd", MissionState::Verifying, 4, {});
  add("ome", MissionState::Ready, 5, {{"r", "ready"}});
  add("omf", MissionState::Done, 6, {});
  ASSERT_TRUE(kestravo_repair_after_crash(db).has_value());

  EXPECT_EQ(text("SELECT id || ':' || state FROM kestravo_missions ORDER BY id"),
            "oma:cancelled|omb:cancelled|omc:cancelled|omd:cancelled|ome:ready|omf:done|");
  // Ready, running and verifying tasks are cancelled. The pending task keeps its state, as do
  // those that were done, blocked, failed or cancelled.
  EXPECT_EQ(text("SELECT key || ':' || state FROM kestravo_tasks WHERE mission_id = 'oma' ORDER BY position"),
            "p:pending|r:cancelled|u:cancelled|v:cancelled|d:done|b:blocked|f:failed|c:cancelled|");
  EXPECT_EQ(text("SELECT state FROM kestravo_tasks WHERE mission_id = 'ome'"), "ready|");
  EXPECT_EQ(text("SELECT DISTINCT error FROM kestravo_tasks WHERE mission_id = 'oma' AND key IN ('r', 'u', 'v') "
                 "AND finished_ms > 0"),
            "ZOLTMIRVA closed while the task ran|");
  EXPECT_EQ(text("SELECT DISTINCT error FROM kestravo_missions WHERE state = 'cancelled'"),
            "ZOLTMIRVA closed while the mission ran; resume it to continue|");
  // One event for each mission that was cancelled and none for its tasks; ome and omf leave no
  // trace in the log.
  EXPECT_EQ(text("SELECT mission_id || ':' || kind || ':' || detail || ':' || ifnull(task_id, 'none') "
                 "FROM kestravo_events ORDER BY id"),
            "oma:interrupted:ZOLTMIRVA closed while the mission ran:none|"
            "omb:interrupted:ZOLTMIRVA closed while the mission ran:none|"
            "omc:interrupted:ZOLTMIRVA closed while the mission ran:none|"
            "omd:interrupted:ZOLTMIRVA closed while the mission ran:none|");
}

TEST_F(StoreRepair, BrokenRowsDoNotStopTheRepairOfTheOthers) {
  add("oma", MissionState::Running, 1, {{"u", "running"}});
  add("omb", MissionState::Running, 2, {{"u", "running"}});
  add("omc", MissionState::Running, 3, {{"u", "running"}, {"x", "running"}});
  // omb's row cannot be read at all; one of omc's tasks cannot be read.
  exec("UPDATE kestravo_missions SET mode = 'warp' WHERE id = 'omb'");
  // The scope column should hold a JSON list, so this text makes the task unreadable while its
  // sibling omc-u stays intact.
  exec("UPDATE kestravo_tasks SET scope = 'nope' WHERE id = 'omc-x'");
  const auto repaired = kestravo_repair_after_crash(db);
  // The repair reports the failure, yet the work on the readable rows below has been kept.
  EXPECT_FALSE(repaired.has_value());
  EXPECT_EQ(text("SELECT id || ':' || state FROM kestravo_missions ORDER BY id"),
            "oma:cancelled|omb:running|omc:cancelled|");
  // The task of omb stays running with its unreadable mission. In omc the mission and its readable
  // task are cancelled and just omc-x is left as it was.
  EXPECT_EQ(text("SELECT id || ':' || state FROM kestravo_tasks ORDER BY id"),
            "oma-u:cancelled|omb-u:running|omc-u:cancelled|omc-x:running|");
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace zolt::kestravo
