/*
 * Takes missions from the planner's reply to their end and checks the stored rows, the event log,
 * the review branch in git and the messages the agents read. The usual path is to set the reply
 * and the agent's environment, create the mission, step it to Ready, approve it and step it to its
 * end. The database and the runner hold the state between passes. Three tests reach into them by
 * hand, to act out a crash, an unreadable row and late outcomes, and give up the database lock
 * before they step again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "git/worktree.h"
#include "kestravo/mission_control.h"
#include "kestravo_runner/mission_fixture.h"
#include "support/eventually.h"

namespace zolt::kestravo {
namespace {

using test::plan_reply;

// Whole missions, from the planner's reply to the report: real repositories and worktrees, the scripted
// agent as real processes behind the application's own agent host, the runner driven pass by pass.
class MissionRunTest : public ::testing::Test, public test::MissionFixture {
 protected:
  // Gives the keys in report order and leaves out the notes.
  std::vector<std::string> keys(const std::vector<ReportTask>& list) {
    std::vector<std::string> out;
    for (const auto& task : list) out.push_back(task.key);
    return out;
  }
  // Worktrees share the branches of their repository, so the review branch can be read from the
  // user's checkout without switching to it. "branch:path" prints that file as the branch holds
  // it.
  std::string show(const std::string& revision) { return repo.git({"show", revision}); }
  std::vector<std::string> corrections() {
    std::vector<std::string> out;
    for (const auto& message : agent_messages()) {
      const std::string text = message.value("text", "");
      // The bracket closes the "[KESTRAVO task t1]" tag, so a prompt that merely mentions
      // verification is not taken for a correction.
      if (text.find("] Verification failed") != std::string::npos) out.push_back(text);
    }
    return out;
  }
};

// grep succeeds when it finds BROKEN, and the "!" turns that into exit code 1, the code the tests
// below expect. With -s a pattern that matches no file stays quiet; grep then fails and the check
// passes.
constexpr const char* kNoBrokenFile = "! grep -qs BROKEN *.txt";

TEST_F(MissionRunTest, AThreeTaskChainRunsToDoneWithTheUnionOfItsTasksInTheReviewBranch) {
  // A chain leaves nothing to run side by side, although the configuration allows two tasks at a
  // time.
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {"t1"}}, {"t3", {"t2"}}}));
  const std::string id = create(config(kNoBrokenFile));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  EXPECT_EQ(count_kind(id, "planned"), 1);
  EXPECT_EQ(log(id).back(), "planned|the plan has 3 tasks; it waits for your approval");
  ASSERT_EQ(tasks(id).size(), 3u);

  approve(id);
  ASSERT_TRUE(run_to_end(id)) << "the mission did not end";
  const KestravoMission ended = mission(id);
  ASSERT_EQ(ended.state, MissionState::Done) << ended.error.value_or("");
  ASSERT_TRUE(ended.report);
  const Report& report = *ended.report;
  EXPECT_EQ(keys(report.integrated), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_TRUE(report.notIntegrated.empty());
  ASSERT_TRUE(report.finalVerification);
  EXPECT_TRUE(report.finalVerification->passed);
  EXPECT_FALSE(report.unverified);
  ASSERT_TRUE(report.reviewBranch);
  EXPECT_EQ(report.summary, "3 of 3 tasks verified and merged into " + *report.reviewBranch +
                                "; the merged result passed its verification");
  // Index 1 is t2. Its worktree also holds t1.txt, but that file came with its starting point, so
  // only t2.txt counts as changed.
  EXPECT_EQ(report.integrated[1].files, (std::vector<std::string>{"t2.txt"}));

  // Each task started from the work it depends on, and the review branch holds all of it.
  const std::string branch = *report.reviewBranch;
  // The second line of each file lists the text files the agent found. It grows by one along the
  // chain, which proves that a task started from the collected work of the one before it.
  EXPECT_EQ(show(branch + ":t1.txt"), "work of t1\nfound a.txt\n");
  EXPECT_EQ(show(branch + ":t2.txt"), "work of t2\nfound a.txt t1.txt\n");
  EXPECT_EQ(show(branch + ":t3.txt"), "work of t3\nfound a.txt t1.txt t2.txt\n");
  EXPECT_EQ(show(branch + ":a.txt"), "one\n");
  EXPECT_EQ(show(branch + ":sub/b.txt"), "two\n");
  // The user's checkout is not touched.
  EXPECT_FALSE(std::filesystem::exists(repo / "t1.txt"));

  for (const auto& task : tasks(id)) {
    EXPECT_EQ(task.state, TaskState::Done) << task.key;
    // The check must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(task.verification) << task.key;
    EXPECT_TRUE(task.verification->passed);
    // The task's summary is what its agent said at the end of its turn.
    EXPECT_EQ(task.summary, "I wrote " + task.key + ".txt. Nothing else is verified.");
  }
  EXPECT_EQ(count_kind(id, "started"), 3);
  EXPECT_EQ(log(id).back(), "done|" + report.summary);

  // Each worker worked in its own worktree and was told about the others.
  std::vector<std::string> folders;
  for (const auto& message : agent_messages()) {
    const std::string text = message.value("text", "");
    // Keeps only what was sent to the agent of t3.
    if (text.find("[KESTRAVO task t3]") == std::string::npos) continue;
    // Only direct dependencies are named. The work of t1 is in this worktree too, by way of t2,
    // but t1 appears just among the other tasks.
    EXPECT_NE(text.find("This worktree already holds the work of:\n- t2: Write t2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Other tasks of the mission (not yours, do not do them):\n- t1: Write t1\n- t2: Write t2\n"),
              std::string::npos);
    EXPECT_NE(text.find("ZOLTMIRVA runs `! grep -qs BROKEN *.txt` in this worktree"), std::string::npos);
    folders.push_back(message.value("cwd", ""));
  }
  // One message means that the first attempt passed; a correction would carry the same tag and be
  // counted too.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(folders[0], repo.path());
}

TEST_F(MissionRunTest, AFailingVerificationGetsCorrectionsUpToMaxRoundsThenTheTaskFails) {
  // KESTRAVO_AGENT_FIX_AFTER stays unset, so the corrections don't mend the work.
  env.set("KESTRAVO_AGENT_BROKEN", "1");
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {"t1"}}}));
  // Two rounds allow three checks: one after the first report and one after each correction. The
  // third failure ends the task.
  const std::string id = create(config(kNoBrokenFile, 2));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_to_end(id));

  const auto list = tasks(id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].state, TaskState::Failed);
  // Counts the corrections sent, not the checks made.
  EXPECT_EQ(list[0].rounds, 2u);
  EXPECT_EQ(list[0].error, "verification failed after 2 corrections: `! grep -qs BROKEN *.txt` exited with code 1");
  EXPECT_EQ(list[1].state, TaskState::Blocked);
  // A blocked task never ran, so its error names the task it was waiting for.
  EXPECT_EQ(list[1].error, "t1 did not finish");

  const auto sent = corrections();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(
      sent[0].starts_with("[KESTRAVO task t1] Verification failed (correction 1 of 2): "
                          "`! grep -qs BROKEN *.txt` exited with code 1 after "))
      << sent[0];
  EXPECT_NE(sent[1].find("(correction 2 of 2)"), std::string::npos);
  EXPECT_TRUE(sent[1].ends_with("Find the cause, fix it, run `! grep -qs BROKEN *.txt` yourself, and report."));
  EXPECT_EQ(count_kind(id, "correction"), 2);

  const KestravoMission ended = mission(id);
  EXPECT_EQ(ended.state, MissionState::Failed);
  // When nothing finished, this text takes the place of the usual "2 of 2 tasks did not get into
  // the review branch".
  EXPECT_EQ(ended.error, "no task finished");
  EXPECT_EQ(log(id).back(), "failed|no task finished. none of the 2 tasks got into a review branch; 2 did not");
}

TEST_F(MissionRunTest, ACorrectionThatMendsTheWorkLetsTheTaskFinish) {
  env.set("KESTRAVO_AGENT_BROKEN", "1");
  // With a value of 1 a single correction is enough, so the second permitted round stays unused.
  env.set("KESTRAVO_AGENT_FIX_AFTER", "1");
  set_plan_reply(plan_reply({{"t1", {}}}));
  const std::string id = create(config(kNoBrokenFile, 2));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  EXPECT_EQ(log(id).back(), "planned|the plan has 1 task; it waits for your approval");
  approve(id);
  ASSERT_TRUE(run_to_end(id));

  const auto list = tasks(id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].state, TaskState::Done);
  // A round that was used stays on record even though the task ended well.
  EXPECT_EQ(list[0].rounds, 1u);
  EXPECT_EQ(corrections().size(), 1u);
  EXPECT_EQ(mission(id).state, MissionState::Done);
}

TEST_F(MissionRunTest, AMissionStoppedDuringItsFinalCheckRunsThatCheckWhenResumed) {
  // The final check holds on the merged result (both files there) until the test lets it go; the tasks'
  // own checks, each in a worktree with one file, pass at once.
  const std::string release = record.path() + "/release";
  const std::string ran = record.path() + "/final-runs";
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {}}}));
  // Where only one of the two files exists, the `if` runs nothing and ends with 0, so a task's own
  // check passes. On the merged result the command adds an x to `ran`, which counts its runs, and
  // then polls for `release`. The tasks don't depend on each other, so neither worktree holds both
  // files.
  const std::string id = create(config("! grep -qs BROKEN *.txt && if [ -e t1.txt ] && [ -e t2.txt ]; then echo x >> " +
                                       ran + "; while [ ! -e " + release + " ]; do sleep 0.05; done; fi"));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_to_state(id, MissionState::Verifying));
  // The state alone does not tell that the command is already running. The file does, and the
  // crash below has to fall into that time.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(ran); }));

  // What the next start finds after the program died here: the start-up repair cancels the mission, and
  // the check that was running never reports a result the mission takes.
  {
    auto conn = state->db->lock();
    ASSERT_TRUE(kestravo_repair_after_crash(*conn));
  }
  // The file stays there, so the first check can end now and the one after the resume doesn't wait
  // at all.
  std::ofstream(release) << "go";
  // Looks at the runner and not at the mission: once the id has left this set, the old check is
  // over and its result has been dealt with.
  ASSERT_TRUE(run_until(id, [&](const KestravoMission&) {
    return !state->kestravo->lock_runner()->missionsUnderIntegration.contains(id);
  }));
  // Still cancelled, so the late result of the first check did not bring the mission back.
  ASSERT_EQ(mission(id).state, MissionState::Cancelled);

  auto resumed = resume_mission(*state->kestravo, *host, id);
  ASSERT_TRUE(resumed) << app_error_message(resumed.error());
  ASSERT_TRUE(run_to_end(id));
  const KestravoMission ended = mission(id);
  ASSERT_EQ(ended.state, MissionState::Done) << ended.error.value_or("");
  ASSERT_TRUE(ended.report);
  EXPECT_EQ(keys(ended.report->integrated), (std::vector<std::string>{"t1", "t2"}));
  ASSERT_TRUE(ended.report->finalVerification) << "the merged result was reported without its check";
  EXPECT_TRUE(ended.report->finalVerification->passed);
  EXPECT_NE(ended.report->summary.find("the merged result passed its verification"), std::string::npos);
  std::ifstream runs(ran);
  const std::string lines((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  // One x comes from the check that was cut off and one from the check after the resume. A single
  // x would mean that the old result was reused or the check was left out.
  EXPECT_EQ(lines, "x\nx\n") << "the check ran again on the merged result";
}

TEST_F(MissionRunTest, AWorkerThatEndsBeforeReportingFailsItsTaskAndBlocksWhatDependsOnIt) {
  // The value is the key of the task whose agent ends early; the other agents are not affected.
  env.set("KESTRAVO_AGENT_EXIT", "t1");
  // t3 depends on nothing, which shows that the failure of t1 reaches t2 and goes no further.
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {"t1"}}, {"t3", {}}}));
  const std::string id = create(config(std::nullopt));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_to_end(id));

  const auto list = tasks(id);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].state, TaskState::Failed);
  EXPECT_EQ(list[0].error, "its agent ended with exit code 7 before it reported back");
  EXPECT_EQ(list[1].state, TaskState::Blocked);
  EXPECT_EQ(list[2].state, TaskState::Done);
  // A finished task without a command has no verification record at all, rather than one that
  // passed.
  EXPECT_FALSE(list[2].verification);

  // Without a command the work is collected unverified; one task got in, two did not.
  const KestravoMission ended = mission(id);
  EXPECT_EQ(ended.state, MissionState::Failed);
  // Only t3 got in: t1 failed and t2 was blocked, which makes 2 of 3. One success is not enough
  // for Done.
  EXPECT_EQ(ended.error, "2 of 3 tasks did not get into the review branch");
  ASSERT_TRUE(ended.report);
  EXPECT_TRUE(ended.report->unverified);
  EXPECT_FALSE(ended.report->finalVerification);
  EXPECT_EQ(keys(ended.report->integrated), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(keys(ended.report->failed), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(keys(ended.report->blocked), (std::vector<std::string>{"t2"}));
  EXPECT_TRUE(ended.report->summary.starts_with("1 of 3 tasks collected (not verified) and merged into "));
  const auto entries = log(id);
  // Searched for rather than compared with the last entry, because t3 runs beside t1 and the order
  // of their entries is not fixed.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "done|t3 is done: collected (not verified: no command)"),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "blocked|t2 is blocked: t1 did not finish"), entries.end());
}

TEST_F(MissionRunTest, APlannerReplyWithoutAPlanFailsTheMission) {
  set_plan_reply("I could not find anything to do.");
  const std::string id = create(config(kNoBrokenFile));
  // The wait goes straight to the end, since a mission without a usable plan does not stop at
  // Ready for approval.
  ASSERT_TRUE(run_to_end(id));
  const KestravoMission ended = mission(id);
  EXPECT_EQ(ended.state, MissionState::Failed);
  ASSERT_TRUE(ended.error);
  EXPECT_TRUE(ended.error->starts_with("the planner's reply holds no usable plan: ")) << *ended.error;
  // No tasks were stored, so there is nothing to report and the closing entry holds the error
  // alone.
  EXPECT_FALSE(ended.report);
  EXPECT_EQ(log(id).back(), "failed|" + *ended.error);
  // The planner was told the command, and to change nothing.
  const auto messages = agent_messages();
  ASSERT_FALSE(messages.empty());
  // No worker was started, so the first message in the log is the planner's prompt.
  const std::string prompt = messages[0].value("text", "");
  EXPECT_NE(prompt.find("Do not change any file"), std::string::npos);
  EXPECT_NE(prompt.find("ZOLTMIRVA runs `! grep -qs BROKEN *.txt` in each task's worktree"), std::string::npos);
}

TEST_F(MissionRunTest, ALastingFailureIsLoggedOnceNotOnEveryPass) {
  set_plan_reply(plan_reply({{"t1", {}}}));
  // Holds the agent of t1, so that its task is still under way when its row is changed below.
  env.set("KESTRAVO_AGENT_HOLD", "t1");
  const std::string id = create(config(kNoBrokenFile));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_until(id, [&](const auto&) { return count_kind(id, "started") == 1; }));
  {
    // A task row that no longer reads stops the mission's handling on every pass.
    auto conn = state->db->lock();
    // State names are matched with their case: 'running' reads and 'Running' does not. Each pass
    // therefore fails in the same way while the row stays like this.
    ASSERT_TRUE(conn->exec_script("UPDATE kestravo_tasks SET state = 'Running' WHERE mission_id = '" + id + "'"));
  }
  // Five passes meet the same failure, and one log entry is expected for them together.
  for (int pass = 0; pass < 5; ++pass) kestravo_step(state->kestravo, host);
  EXPECT_EQ(count_kind(id, "error"), 1);
  EXPECT_NE(log(id).back().find("unknown task state Running"), std::string::npos) << log(id).back();
  {
    auto conn = state->db->lock();
    ASSERT_TRUE(conn->exec_script("UPDATE kestravo_tasks SET state = 'running' WHERE mission_id = '" + id + "'"));
  }
  // With the row readable again this pass goes through, and the count of errors stays at one.
  kestravo_step(state->kestravo, host);
  EXPECT_EQ(count_kind(id, "error"), 1);
}

TEST_F(MissionRunTest, ATaskNeedingTwoOthersStartsFromOneMergeOfTheirWork) {
  // t1 and t2 may run at the same time, while t3 has to wait until the work of both has been
  // collected.
  set_plan_reply(plan_reply({{"t1", {}}, {"t2", {}}, {"t3", {"t1", "t2"}}}));
  const std::string id = create(config(kNoBrokenFile, 1, 2));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  approve(id);
  ASSERT_TRUE(run_to_end(id));
  ASSERT_EQ(mission(id).state, MissionState::Done) << mission(id).error.value_or("");

  const auto list = tasks(id);
  ASSERT_EQ(list.size(), 3u);
  git::Worktree first, second, third;
  {
    auto conn = state->db->lock();
    // value() throws when a worktree id or row is absent, which ends the test at once instead of
    // comparing empty commits.
    first = git::worktree_get(*conn, list[0].worktreeId.value()).value();
    second = git::worktree_get(*conn, list[1].worktreeId.value()).value();
    third = git::worktree_get(*conn, list[2].worktreeId.value()).value();
  }
  // t3's worktree began at a commit whose parents are the two collected snapshots.
  const std::string parents = repo.git({"log", "-1", "--format=%P", third.baseCommit});
  // The work of t1 is the first parent and that of t2 is merged into it. Two parents also show
  // that one merge commit was made, not a chain of them.
  EXPECT_EQ(parents, first.snapshotCommit.value() + " " + second.snapshotCommit.value() + "\n");
  const std::string subject = repo.git({"log", "-1", "--format=%s", third.baseCommit});
  // A merge names only the side that was brought in, so t2 appears here and t1 does not.
  EXPECT_EQ(subject, "zolt: start from " + second.owner + " (" + second.branch + ")\n");
  // The owner of a worktree is the task's key followed by its title.
  EXPECT_EQ(second.owner, "t2 Write t2");
  const std::string branch = mission(id).report->reviewBranch.value();
  EXPECT_EQ(show(branch + ":t3.txt"), "work of t3\nfound a.txt t1.txt t2.txt\n");
}

TEST_F(MissionRunTest, AnOutcomeOfASessionThatIsNoLongerRegisteredChangesNothing) {
  set_plan_reply(plan_reply({{"t1", {}}}));
  const std::string id = create(config(std::nullopt));
  ASSERT_TRUE(run_to_state(id, MissionState::Ready));
  const auto before = log(id);
  // The planner's session was let go when its plan was stored; a late turn of it, or of a session
  // with another run number, is dropped.
  push_outcome(*state->kestravo->outcomes, TurnEnded{false, id, "```json\n{\"tasks\": []}\n```", 1, TurnEnd::Done});
  push_outcome(*state->kestravo->outcomes, SessionEnded{false, id, 3, 1});
  // t1 has not been started, so no session is registered for it, and run 99 fits none.
  push_outcome(*state->kestravo->outcomes, TurnEnded{true, id + "-t1", "done", 99, TurnEnd::Done});
  EXPECT_TRUE(kestravo_step(state->kestravo, host).empty());
  EXPECT_EQ(mission(id).state, MissionState::Ready);
  // The log is compared as a whole: dropping an outcome must not even leave an entry.
  EXPECT_EQ(log(id), before);
  EXPECT_EQ(tasks(id).size(), 1u);
}

}  // namespace
}  // namespace zolt::kestravo
