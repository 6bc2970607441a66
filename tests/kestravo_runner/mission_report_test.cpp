/*
 * Checks how mission_ending turns tasks, a merge result, a final verification and an error into a
 * state, an error text, a closing event and a report. The builders make these inputs as plain
 * values, and their ids must agree: changed files are found by task id, while merged, skipped and
 * conflicting work is found by worktree id. The first two tests sort tasks into the lists of the
 * report, and the third covers the state and the end of the summary.
 */
#include "kestravo/mission_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt::kestravo {
namespace {

// A task without a worktree id has no work that could be matched with a merge result.
KestravoTask report_task(const std::string& key, TaskState state, std::optional<std::string> worktree = std::nullopt,
                  std::optional<std::string> error = std::nullopt) {
  KestravoTask t;
  t.id = "om1-" + key;
  t.missionId = "om1";
  t.key = key;
  t.title = "Title " + key;
  t.state = state;
  t.worktreeId = std::move(worktree);
  t.error = std::move(error);
  return t;
}

KestravoMission mission(bool with_command) {
  KestravoMission m;
  m.id = "om1";
  // Without a command the report is marked as unverified.
  if (with_command) m.verifyCommand = "make test";
  return m;
}

// Takes worktree ids in the order they were merged, not task keys.
IntegrationResult merged(std::vector<std::string> integrated) {
  IntegrationResult r;
  r.outcome.reviewBranch = "zolt/review/m1";
  r.outcome.reviewCommit = "abc";
  r.outcome.reviewPath = "/data/review";
  r.outcome.integrated = std::move(integrated);
  return r;
}

Verification verification(bool passed) {
  Verification v;
  v.passed = passed;
  v.exitCode = passed ? 0 : 1;
  return v;
}

std::vector<std::string> keys(const std::vector<ReportTask>& list) {
  std::vector<std::string> out;
  // A task with a note reads "t4(it broke)" and one without reads "t4", so comparing the strings
  // also proves that a note is absent.
  for (const auto& t : list) out.push_back(t.key + (t.note ? "(" + *t.note + ")" : ""));
  return out;
}

TEST(MissionEnding, FiveTasksThreeMergedOneFailedOneBlocked) {
  const std::vector<KestravoTask> tasks = {report_task("t1", TaskState::Done, "w1"), report_task("t2", TaskState::Done, "w2"),
                                           report_task("t3", TaskState::Done, "w3"),
                                           report_task("t4", TaskState::Failed, "w4", "it broke"),
                                           report_task("t5", TaskState::Blocked, std::nullopt, "t4 did not finish")};
  // The merge order differs from the task order on purpose: the report must follow the merge and
  // list t3, t1, t2.
  auto result = merged({"w3", "w1", "w2"});
  // Keyed by the task id, not by the worktree id "w1". The files then appear at index 1, where t1
  // stands in merge order.
  result.changedFiles["om1-t1"] = {"a.c"};
  const auto ending = mission_ending(mission(true), tasks, result, verification(true), std::nullopt);
  EXPECT_EQ(keys(ending.report.integrated), (std::vector<std::string>{"t3", "t1", "t2"}));
  EXPECT_EQ(ending.report.integrated[1].files, (std::vector<std::string>{"a.c"}));
  EXPECT_EQ(keys(ending.report.failed), (std::vector<std::string>{"t4(it broke)"}));
  EXPECT_EQ(keys(ending.report.blocked), (std::vector<std::string>{"t5(t4 did not finish)"}));
  EXPECT_EQ(ending.report.summary,
            "3 of 5 tasks verified and merged into zolt/review/m1; the merged result passed its verification; 2 did "
            "not");
  // The merged result passed, yet the mission fails, because the failed t4 and the blocked t5 are
  // not in the branch.
  EXPECT_EQ(ending.state, MissionState::Failed);
  EXPECT_EQ(ending.error, "2 of 5 tasks did not get into the review branch");
  EXPECT_EQ(ending.event_kind, "failed");
  // The closing event puts the error first, then a full stop and the summary.
  EXPECT_EQ(ending.event_detail, *ending.error + ". " + ending.report.summary);
  EXPECT_EQ(ending.report.reviewPath, "/data/review");
  EXPECT_FALSE(ending.report.unverified);
}

TEST(MissionEnding, WhereADoneTasksWorkEndedUp) {
  // Five finished tasks with five fates: a is merged, b was in the branch before, c conflicts, d
  // is skipped, and e has no worktree.
  const std::vector<KestravoTask> tasks = {report_task("a", TaskState::Done, "w1"), report_task("b", TaskState::Done, "w2"),
                                           report_task("c", TaskState::Done, "w3"), report_task("d", TaskState::Done, "w4"),
                                           report_task("e", TaskState::Done)};
  auto result = merged({"w1"});
  // The reason decides where a skipped task goes: "already integrated" counts as being in the
  // branch, while another reason becomes the note of a task that is not.
  result.outcome.skipped = {{"w2", "already integrated"}, {"w4", "not collected"}};
  result.outcome.conflicts = {{"w3", {"x.c", "y.c"}}};
  const auto ending = mission_ending(mission(false), tasks, result, std::nullopt, std::nullopt);
  // Tasks already in the branch come after those merged now.
  EXPECT_EQ(keys(ending.report.integrated), (std::vector<std::string>{"a", "b"}));
  // e is listed without a note, since there is no worktree to say anything about.
  EXPECT_EQ(keys(ending.report.notIntegrated),
            (std::vector<std::string>{"c(conflicts with work merged before it in x.c, y.c)", "d(not collected)", "e"}));
  EXPECT_TRUE(ending.report.unverified);
  // a and b are in, which leaves c, d and e: 3 of 5.
  EXPECT_EQ(ending.error, "3 of 5 tasks did not get into the review branch");

  // Without a merge result no review branch is reported and finished work is noted as "not
  // merged". The error passed in is kept instead of the count of tasks left out.
  const auto unmerged = mission_ending(mission(false), {report_task("a", TaskState::Done, "w1")}, std::nullopt, std::nullopt,
                                       "the verified work could not be merged: boom");
  EXPECT_EQ(keys(unmerged.report.notIntegrated), (std::vector<std::string>{"a(not merged)"}));
  EXPECT_FALSE(unmerged.report.reviewBranch);
  // The singular "task" belongs to a count of one; the case without tasks further down expects "0
  // tasks".
  EXPECT_EQ(unmerged.report.summary, "none of the 1 task got into a review branch; 1 did not");
  EXPECT_EQ(unmerged.error, "the verified work could not be merged: boom");
}

TEST(MissionEnding, TheOutcomeFollowsErrorsTasksAndTheFinalVerification) {
  const std::vector<KestravoTask> two = {report_task("a", TaskState::Done, "w1"), report_task("b", TaskState::Done, "w2")};
  struct Case {
    const char* name;
    std::optional<Verification> final_check;
    MissionState state;
    std::optional<std::string> error;
    std::string summary_end;
  };
  // Both tasks are merged in these rows, so the final check alone decides. Without one the mission
  // is still Done, and the summary then stops at the branch name.
  const std::vector<Case> cases = {
      {"no final check", std::nullopt, MissionState::Done, std::nullopt, "merged into zolt/review/m1"},
      {"passed", verification(true), MissionState::Done, std::nullopt, "; the merged result passed its verification"},
      {"failed", verification(false), MissionState::Failed, "the merged result failed its verification",
       "; the merged result failed its verification"},
  };
  for (const auto& c : cases) {
    const auto ending = mission_ending(mission(true), two, merged({"w1", "w2"}), c.final_check, std::nullopt);
    EXPECT_EQ(ending.state, c.state) << c.name;
    // Both sides are optional, so an empty expectation demands that there is no error at all.
    EXPECT_EQ(ending.error, c.error) << c.name;
    EXPECT_TRUE(ending.report.summary.ends_with(c.summary_end)) << c.name << ": " << ending.report.summary;
  }
  // A planner that failed leaves a mission without tasks: the error alone is its closing entry.
  const auto planless = mission_ending(mission(true), {}, std::nullopt, std::nullopt, "the planner could not start: x");
  EXPECT_EQ(planless.state, MissionState::Failed);
  // Elsewhere the summary follows the error; with no tasks it would add nothing and is left out.
  EXPECT_EQ(planless.event_detail, "the planner could not start: x");
  // There is no "did not" part, because no task was left behind.
  EXPECT_EQ(planless.report.summary, "none of the 0 tasks got into a review branch");
}

}  // namespace
}  // namespace zolt::kestravo
