/*
 * Runs missions from plan to end through the commands, with the runner and the agent processes of
 * MissionFixture, and checks what outlives a cancel or a delete. Each test sets the scripted plan
 * before it creates the mission, waits for Ready, approves, and then lets the runner make passes
 * until a state is reached. The results are read from the database, from the worktrees on disk and
 * from the review branch in git.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "git/worktree_records.h"
#include "kestravo_runner/mission_fixture.h"
#include "store/database.h"

namespace zolt::commands {
namespace {

using kestravo::MissionState;
using kestravo::TaskState;
using test::plan_reply;

// A mission cancelled while a worker is busy and resumed afterwards, through the commands, with the
// runner driven pass by pass and the scripted agent as real processes.
class KestravoCancelResumeTest : public ::testing::Test, public test::MissionFixture {
 protected:
  // Holds the database lock until it returns. A lookup without a result gives nullopt, so callers
  // assert on it before they use the path.
  std::optional<git::Worktree> worktree(const std::string& id) {
    auto connection = state->db->lock();
    auto row = git::worktree_get(*connection, id);
    if (!row) return std::nullopt;
    return *row;
  }
  // A key the mission doesn't have gives false, just like a task in another state.
  bool task_in(const std::string& id, const std::string& key, TaskState wanted) {
    for (const auto& task : tasks(id)) {
      if (task.key == key) return task.state == wanted;
    }
    return false;
  }
};

TEST_F(KestravoCancelResumeTest, AMissionCancelledMidRunIsResumedAndRunsToDone) {
  // t1's agent keeps working (it never answers) until the mission is cancelled; t2 finishes at once.
  env.set("KESTRAVO_AGENT_HOLD", "t1");
  // t3 waits for t1 and t2, so it can't start while t1 is held. The cancel then meets one busy,
  // one finished and one waiting task.
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {}}, {"t3", {"t1", "t2"}}}));
  const std::string id = create(config(std::nullopt, 1, 2));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_until(
      id, [&](const auto&) { return task_in(id, "t1", TaskState::Running) && task_in(id, "t2", TaskState::Done); }));
  std::uint32_t held_session = 0;
  {
    // The session number is copied out so that the runner's lock ends with this block, before the
    // cancel command runs.
    auto runner = state->kestravo->lock_runner();
    ASSERT_TRUE(runner->workerSessions.contains(id + "-t1"));
    held_session = runner->workerSessions.at(id + "-t1").session;
  }
  ASSERT_TRUE(host->session_running(held_session));

  ok("kestravo_cancel", {{"id", id}});
  EXPECT_EQ(mission(id).state, MissionState::Cancelled);
  const auto cancelled = tasks(id);
  // Stops the test here if the count is wrong, since the lines below index the tasks in plan
  // order.
  ASSERT_EQ(cancelled.size(), 3u);
  EXPECT_EQ(cancelled[0].state, TaskState::Cancelled);
  EXPECT_EQ(cancelled[0].error, "cancelled with the mission");
  EXPECT_EQ(cancelled[1].state, TaskState::Done);
  EXPECT_EQ(cancelled[2].state, TaskState::Cancelled);
  ASSERT_TRUE(cancelled[0].worktreeId);
  const auto kept = worktree(*cancelled[0].worktreeId);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(std::filesystem::exists(kept->path)) << "the worktree stays after a cancel";
  // Passes after the cancel leave the mission alone; the stopped session's end is dropped.
  ASSERT_FALSE(
      run_until(id, [](const auto& m) { return m.state != MissionState::Cancelled; }, std::chrono::seconds(2)));
  // Asked after the two seconds of passes above, so the session need not be gone the moment the
  // cancel returns.
  EXPECT_FALSE(host->session_running(held_session));

  // Has to come before the resume, or t1's new agent would be held as well and the mission would
  // not reach its end.
  env.unset("KESTRAVO_AGENT_HOLD");
  ok("kestravo_resume", {{"id", id}});
  EXPECT_EQ(mission(id).state, MissionState::Running);
  ASSERT_TRUE(run_to_end(id));
  const auto ended = mission(id);
  ASSERT_EQ(ended.state, MissionState::Done) << ended.error.value_or("");
  for (const auto& task : tasks(id)) EXPECT_EQ(task.state, TaskState::Done) << task.key;
  // t1 went on in its own worktree, told why it starts again.
  EXPECT_EQ(tasks(id)[0].worktreeId, cancelled[0].worktreeId);
  // The messages of all agents come in one list, so those without t1's marker are skipped. One
  // match is enough, because t1's first prompt has no earlier attempt to tell of.
  bool told = false;
  for (const auto& message : agent_messages()) {
    const std::string text = message.value("text", "");
    if (text.find("[KESTRAVO task t1]") == std::string::npos) continue;
    told = told || text.find("the previous attempt ended (cancelled with the mission).") != std::string::npos;
  }
  EXPECT_TRUE(told);
  ASSERT_TRUE(ended.report && ended.report->reviewBranch);
  const std::string branch = *ended.report->reviewBranch;
  // "work of t1" and its newline are 11 characters. The rest of the file is left open because t1
  // was started twice, while t2 ran once and is compared whole.
  EXPECT_EQ(repo.git({"show", branch + ":t1.txt"}).substr(0, 11), "work of t1\n");
  EXPECT_EQ(repo.git({"show", branch + ":t2.txt"}), "work of t2\nfound a.txt\n");
  EXPECT_NE(repo.git({"show", branch + ":t3.txt"}).find("work of t3"), std::string::npos);
}

TEST_F(KestravoCancelResumeTest, ADeletedMissionLeavesItsWorktreesAndReviewBranchForTheUser) {
  set_plan_reply(plan_reply({{"t1", {}}}));
  const std::string id = create(config(std::nullopt, 0, 1));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_to_end(id));
  const auto ended = mission(id);
  ASSERT_EQ(ended.state, MissionState::Done) << ended.error.value_or("");
  // Read before the delete, like the copy in ended, because the mission can't be asked for them
  // afterwards.
  const auto worktree_id = tasks(id)[0].worktreeId;
  ASSERT_TRUE(worktree_id);

  ok("kestravo_delete", {{"id", id}});
  EXPECT_TRUE(ok("kestravo_list").empty());
  const auto kept = worktree(*worktree_id);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(std::filesystem::exists(kept->path));
  ASSERT_TRUE(ended.report && ended.report->reviewBranch);
  EXPECT_EQ(repo.git({"show", *ended.report->reviewBranch + ":t1.txt"}), "work of t1\nfound a.txt\n");
}

}  // namespace
}  // namespace zolt::commands
