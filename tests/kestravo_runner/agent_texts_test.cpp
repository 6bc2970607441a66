/*
 * Checks the texts sent to planner and worker agents, the wording of verification and session
 * endings, and the order in which finished work is merged. The tests pass plain values and look at
 * the returned strings or lists, so they need no repository, database or agent. Prompts are
 * compared by line position or in full, which means that a change of wording or of line breaks has
 * to be made here too. Two builders supply the data: a fixed plan of three tasks for the prompts,
 * and stored task rows for the plan that is rebuilt from edges.
 */
#include "kestravo/agent_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/join.h"
#include "kestravo/task_start.h"
#include "kestravo/work_threads.h"

namespace zolt::kestravo {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto piece : base::split(text, '\n')) out.emplace_back(piece);
  return out;
}

TEST(PlannerPrompt, HasThirteenLinesWithTheCommandNoteOnlyWhenThereIsACommand) {
  // The objective is trimmed before use. Its trailing line feed would otherwise add a fourteenth
  // line.
  const auto plain = lines_of(planner_prompt("  Make it fast \n", std::nullopt));
  ASSERT_EQ(plain.size(), 13u);
  EXPECT_TRUE(plain[1].find("at most 12 tasks") != std::string::npos);
  EXPECT_TRUE(plain[4].ends_with("Keep chains short (at most 6 tasks)."));
  EXPECT_TRUE(plain[6].starts_with("Reply with a short explanation"));
  EXPECT_EQ(
      plain[8],
      R"({"tasks": [{"id": "t1", "title": "Short imperative title", "detail": "What to do, and how the agent knows it is done", "scope": ["src/parser.ts"], "dependsOn": []}]})");
  EXPECT_EQ(plain[10], "");
  EXPECT_EQ(plain[12], "Make it fast");

  // The command note goes in at index 6 and moves the rest down by one, so "Reply with" is found
  // at 7 and the count rises from 13 to 14.
  const auto checked = lines_of(planner_prompt("x", std::string("make test")));
  ASSERT_EQ(checked.size(), 14u);
  EXPECT_EQ(
      checked[6],
      "ZOLTMIRVA runs `make test` in each task's worktree when its agent is done, and again on the merged result.");
  EXPECT_TRUE(checked[7].starts_with("Reply with"));
}

// The fields are id, title, detail, scope and dependsOn. The first detail has blanks around it to
// show trimming, and the second task has neither detail nor scope, which brings out the "not
// limited by the plan" wording.
std::vector<PlannedTask> three_tasks() {
  return {{"t1", "First", "  do one  ", {"a.c", "b.c"}, {}},
          {"t2", "Second", "", {}, {"t1"}},
          {"t3", "Third", "three", {}, {}}};
}

TEST(TaskPrompt, NamesDependenciesAndOtherTasksInPlanOrder) {
  const auto plan = three_tasks();
  // t1 shows up twice, as work already in the worktree and as a task of someone else. t2 itself is
  // left out of that second list, and its empty detail adds no line.
  const std::string text = task_prompt(" Objective ", plan[1], plan, std::string("make"), std::nullopt);
  EXPECT_EQ(text,
            "[KESTRAVO task t2] You are one of the agents of a mission. This folder is your own git worktree; other "
            "agents work on the other tasks in their own worktrees at the same time.\n"
            "\nMission objective:\nObjective\n\nYour task: Second\n"
            "\nFiles in your scope: not limited by the plan. Change files outside it only when the task cannot be "
            "done otherwise, and say so.\n"
            "This worktree already holds the work of:\n- t1: First\n"
            "Other tasks of the mission (not yours, do not do them):\n- t1: First\n- t3: Third\n"
            "\nYou may commit in this worktree; do not push, merge or switch branches. "
            "When you are done, ZOLTMIRVA runs `make` in this worktree and sends you any failure. "
            "If what you change shows in a browser and you have ZOLTMIRVA's browser tools (browser_navigate and the "
            "others), open it, use it and check the errors it reports before you finish. "
            "Finish with a short report: what you changed, what you ran, and what is not verified.");
}

TEST(TaskPrompt, CarriesTheResumeNoteTheDetailAndTheScope) {
  const auto plan = three_tasks();
  // The plan passed here holds just the task itself, it has no dependencies, and there is no
  // command. The three sections checked for absence below drop out for these reasons, one each.
  const std::string text = task_prompt("o", plan[0], {plan[0]}, std::nullopt, std::string("it failed before."));
  EXPECT_NE(text.find("\nThis is a new attempt: it failed before. What was done before is still in this worktree.\n"),
            std::string::npos);
  EXPECT_NE(text.find("Your task: First\ndo one\n"), std::string::npos);
  EXPECT_NE(text.find("Files in your scope: a.c, b.c."), std::string::npos);
  EXPECT_EQ(text.find("already holds"), std::string::npos);
  EXPECT_EQ(text.find("Other tasks"), std::string::npos);
  EXPECT_EQ(text.find("runs `"), std::string::npos);
}

TEST(CorrectionText, QuotesAtMostTheLast4096BytesAndNeverSplitsACharacter) {
  Verification failed;
  // 1250 ms lies exactly between 1.2 s and 1.3 s; the text must say 1.2.
  failed.durationMs = 1250;
  failed.exitCode = 2;
  // 10,000 bytes whose cut point falls inside a two-byte character.
  failed.output = std::string(5903, 'a') + "\xc3\xa9" + std::string(4095, 'b');
  // The round is counted from zero here and from one in the text: 0 becomes "correction 1 of 2".
  const std::string text = correction_text("t1", 0, 2, "make test", "exited with code 2", failed);
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "[KESTRAVO task t1] Verification failed (correction 1 of 2): `make test` exited with code 2 after 1.2 s "
            "in your worktree.");
  EXPECT_EQ(lines[1], "Last output:");
  EXPECT_EQ(lines[2], "```");
  // The last 4096 of 10,000 bytes would begin at offset 5904, the second byte of the two-byte
  // character at 5903. The start moves on to 5905, which leaves the 4095 letters b.
  EXPECT_EQ(lines[3], std::string(4095, 'b'));
  EXPECT_EQ(lines[5], "Find the cause, fix it, run `make test` yourself, and report.");
}

TEST(VerificationStatus, TellsTimeoutExitCodeAndNotRun) {
  Verification v;
  v.timedOut = true;
  EXPECT_EQ(verification_status(v, 30), "did not finish within 30 s");
  v.timedOut = false;
  v.exitCode = 3;
  EXPECT_EQ(verification_status(v, 30), "exited with code 3");
  // With neither a timeout nor an exit code, the command counts as one that never ran.
  v.exitCode.reset();
  EXPECT_EQ(verification_status(v, 30), "could not be run");
  EXPECT_EQ(session_end_reason(std::nullopt), "ended");
  EXPECT_EQ(session_end_reason(-1), "ended with exit code -1");
}

// The id joins mission and key, as in "om1-t2", and the edges below refer to tasks by that form.
KestravoTask task(const std::string& key, TaskState state, std::optional<std::string> worktree = std::nullopt) {
  KestravoTask t;
  t.id = "om1-" + key;
  t.missionId = "om1";
  t.key = key;
  t.title = "Title " + key;
  t.state = state;
  t.worktreeId = std::move(worktree);
  return t;
}

TEST(PlanOfTasks, RebuildsDependenciesFromEdgesAndMergesByDepth) {
  // Planned in the order t2, t1, t3 with t2 needing t1: merged t1, t3, then t2.
  std::vector<KestravoTask> tasks = {task("t2", TaskState::Done, "w2"), task("t1", TaskState::Done, "w1"),
                                     task("t3", TaskState::Done, "w3"), task("t4", TaskState::Failed, "w4")};
  // An edge reads mission, needed task, dependent task. The second one names a task that is not in
  // the list and must be dropped, so t2 depends on t1 alone.
  std::vector<KestravoEdge> edges = {{"om1", "om1-t1", "om1-t2"}, {"om1", "om1-missing", "om1-t2"}};
  const auto plan = plan_of_tasks(tasks, edges);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].dependsOn, (std::vector<std::string>{"t1"}));
  EXPECT_TRUE(plan[1].dependsOn.empty());
  // t1 and t3 have depth 0 and keep their order from the list; t2 has depth 1 and follows. t4
  // failed, so it has no place in the order.
  const auto order = integration_order(tasks, edges);
  ASSERT_TRUE(order);
  std::vector<std::string> keys;
  for (const auto* t : *order) keys.push_back(t->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"t1", "t3", "t2"}));
}

}  // namespace
}  // namespace zolt::kestravo
