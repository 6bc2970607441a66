// The mission and task state machines: text forms both ways and the full transition tables.
#include "kestravo/states.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace zolt::kestravo {
namespace {

// Pins down the text forms and the allowed moves of missions and tasks, and the reading of agent
// modes. The text cases send each listed state to text and back, then try near misses. The
// transition cases walk the full square of states and compare the answer for each pair with a
// table written out here, so a move that is wrongly allowed fails just as one wrongly refused.
TEST(MissionStates, TextFormsRoundTripAndOtherTextsAreRefused) {
  for (const MissionState state : kAllMissionStates) {
    EXPECT_EQ(mission_state_from_text(mission_state_text(state)).value(), state);
  }
  // The round trip would still pass if two states had swapped texts; a literal ties one of them
  // down.
  EXPECT_EQ(mission_state_text(MissionState::Integrating), "integrating");
  // Matching is exact: case, a trailing space, the empty text and the spelling with one l each
  // lead to refusal.
  for (const std::string bad : {"Running", "RUNNING", "", "running ", "canceled"}) {
    const auto refused = mission_state_from_text(bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(app_error_message(refused.error()), "unknown mission state " + bad);
  }
}

TEST(TaskStates, TextFormsRoundTripAndOtherTextsAreRefused) {
  for (const TaskState state : kAllTaskStates) {
    EXPECT_EQ(task_state_from_text(task_state_text(state)).value(), state);
  }
  EXPECT_EQ(task_state_text(TaskState::Verifying), "verifying");
  const auto refused = task_state_from_text("Done");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(app_error_message(refused.error()), "unknown task state Done");
}

// Every pair of states is checked against the table: allowed pairs listed, all others refused.
TEST(MissionStates, TransitionTableIsExactlyTheAllowedPairs) {
  using enum MissionState;
  // No state lists itself, so staying in place is refused as a move. Done leads nowhere, while
  // Failed and Cancelled can go back to Planning or Running but not straight to Ready.
  const std::map<MissionState, std::set<MissionState>> allowed = {
      {Draft, {Planning, Ready, Cancelled}},
      {Planning, {Ready, Failed, Cancelled}},
      {Ready, {Planning, Running, Cancelled}},
      {Running, {Integrating, Failed, Cancelled}},
      {Integrating, {Verifying, Done, Failed, Cancelled}},
      {Verifying, {Done, Failed, Cancelled}},
      {Done, {}},
      {Failed, {Planning, Running}},
      {Cancelled, {Planning, Running}},
  };
  for (const MissionState from : kAllMissionStates) {
    for (const MissionState to : kAllMissionStates) {
      // A state in the list without a row here makes at() throw, so a new state cannot slip
      // through unchecked.
      EXPECT_EQ(mission_can_become(from, to), allowed.at(from).contains(to))
          << mission_state_text(from) << " -> " << mission_state_text(to);
    }
  }
  EXPECT_EQ(app_error_message(mission_transition_error(Cancelled, Cancelled)),
            "a mission that is cancelled cannot become cancelled");
  EXPECT_EQ(mission_transition_error(Done, Running).kind(), ErrorKind::Conflict);
}

TEST(TaskStates, TransitionTableIsExactlyTheAllowedPairs) {
  using enum TaskState;
  // Verifying may return to Running, which is how a correction round starts. Pending is reached
  // from Blocked, Failed or Cancelled, so a task that is tried again passes through Ready once
  // more.
  const std::map<TaskState, std::set<TaskState>> allowed = {
      {Pending, {Ready, Blocked, Cancelled}},
      {Ready, {Running, Blocked, Failed, Cancelled}},
      {Running, {Verifying, Failed, Cancelled}},
      {Verifying, {Running, Done, Failed, Cancelled}},
      {Done, {}},
      {Blocked, {Pending, Cancelled}},
      {Failed, {Pending}},
      {Cancelled, {Pending}},
  };
  for (const TaskState from : kAllTaskStates) {
    for (const TaskState to : kAllTaskStates) {
      EXPECT_EQ(task_can_become(from, to), allowed.at(from).contains(to))
          << task_state_text(from) << " -> " << task_state_text(to);
    }
  }
  EXPECT_EQ(app_error_message(task_transition_error(Failed, Ready)), "a task that is failed cannot become ready");
}

TEST(WorkerMode, ReadsTheFourModesAndRefusesOthers) {
  // An absent mode is valid and stays absent, whereas the empty text below is an error.
  EXPECT_EQ(agent_mode_from_text(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(agent_mode_from_text("editAuto").value(), agents::AgentMode::EditAuto);
  EXPECT_EQ(agent_mode_from_text("plan").value(), agents::AgentMode::Plan);
  for (const std::string bad : {"EditAuto", "", "yolo"}) {
    const auto refused = agent_mode_from_text(std::string_view(bad));
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(app_error_message(refused.error()), "unknown mode " + bad);
  }
  EXPECT_EQ(worker_mode_text(agents::AgentMode::Auto), "auto");
  EXPECT_EQ(worker_mode_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zolt::kestravo
