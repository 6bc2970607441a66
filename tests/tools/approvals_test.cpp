/*
 * Checks the approval handshake of ToolManager, where one thread blocks in request_tool_approval
 * until another answers its id or the time limit given to create runs out. Most tests build a
 * request with request_for, run the blocking call through std::async and answer from the test's
 * own thread. The "tool-approval" event tells the test that a call is waiting, and
 * "tool-approval-closed" that it has ended. The last test covers only the parsing of an answer
 * from JSON.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_manager.h"
#include "tool_events.h"

namespace zolt::tools {
namespace {

using namespace std::chrono_literals;

using EventLog = test::ToolEvents;

ApprovalRequest request_for(ToolManager& manager, std::string tool) {
  ApprovalRequest request;
  // Ids are drawn from the manager, so a fresh one gives 1 and then 2. The tests below answer by
  // those literal numbers.
  request.id = manager.take_approval_id();
  request.server = "files";
  request.server_name = "Files";
  request.tool = tool;
  request.full_name = "mcp__files__" + tool;
  request.arguments = "{}";
  request.requested_by = "the plugin p";
  return request;
}

TEST(Approvals, EachAnswerReachesOnlyItsOwnCall) {
  auto manager = ToolManager::create(60s);
  EventLog log;
  manager->set_event_sink(log.sink());
  const auto first = request_for(*manager, "read");
  const auto second = request_for(*manager, "write");
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(second.id, 2u);
  auto first_wait = std::async(std::launch::async, [&] { return manager->request_tool_approval(first); });
  auto second_wait = std::async(std::launch::async, [&] { return manager->request_tool_approval(second); });
  // Both calls must be waiting before an answer is sent; an earlier answer could find no request
  // under its id.
  ASSERT_TRUE(log.wait_for("tool-approval", 2));

  ASSERT_TRUE(manager->answer_tool_approval(2, ApprovalAnswer{true, false}).has_value());
  const auto second_answer = second_wait.get();
  ASSERT_TRUE(second_answer.has_value());
  EXPECT_TRUE(second_answer->allow);
  // The limit is 60 s, so a call still blocked after 50 ms shows that the answer to request 2 did
  // not wake request 1.
  EXPECT_EQ(first_wait.wait_for(50ms), std::future_status::timeout);

  ASSERT_TRUE(manager->answer_tool_approval(1, ApprovalAnswer{false, true}).has_value());
  const auto first_answer = first_wait.get();
  ASSERT_TRUE(first_answer.has_value());
  EXPECT_FALSE(first_answer->allow);
  EXPECT_TRUE(first_answer->remember);

  const auto again = manager->answer_tool_approval(1, ApprovalAnswer{true, false});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "This request was already answered or has expired.");
  // One closing event per request: the late second answer to request 1 is refused and adds none.
  EXPECT_EQ(log.named("tool-approval-closed").size(), 2u);
}

TEST(Approvals, EventCarriesTheRequest) {
  auto manager = ToolManager::create(60s);
  EventLog log;
  manager->set_event_sink(log.sink());
  auto request = request_for(*manager, "read");
  request.annotations.read_only_hint = true;
  auto wait = std::async(std::launch::async, [&] { return manager->request_tool_approval(request); });
  ASSERT_TRUE(log.wait_for("tool-approval", 1));
  const Json event = log.named("tool-approval").front();
  // The text is compared whole, so the key order counts too, as do the nulls for the unset title
  // and description.
  EXPECT_EQ(event.dump(),
            R"({"id":1,"server":"files","serverName":"Files","tool":"read","fullName":"mcp__files__read",)"
            R"("title":null,"description":null,"annotations":{"readOnlyHint":true},"arguments":"{}",)"
            R"("requestedBy":"the plugin p"})");
  ASSERT_TRUE(manager->answer_tool_approval(1, ApprovalAnswer{true, false}).has_value());
  EXPECT_TRUE(wait.get().has_value());
}

TEST(Approvals, UnansweredRequestExpiresAndIsClosed) {
  auto manager = ToolManager::create(100ms);
  EventLog log;
  manager->set_event_sink(log.sink());
  const auto request = request_for(*manager, "read");
  // Nobody answers, so the call can run on this thread; it returns after about 100 ms with its
  // closing event already logged.
  EXPECT_FALSE(manager->request_tool_approval(request).has_value());
  const auto closed = log.named("tool-approval-closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed.front().dump(), R"({"id":1})");
  EXPECT_FALSE(manager->answer_tool_approval(1, ApprovalAnswer{true, false}).has_value());
}

TEST(Approvals, AnswerAtTheDeadlineIsTakenByTheWaiter) {
  // Many rounds with the answer sent right at the time-out: whenever the answer is accepted, the waiting
  // call must have received it; whenever it is refused, the call must have ended unanswered.
  for (int round = 0; round < 40; ++round) {
    auto manager = ToolManager::create(20ms);
    const auto request = request_for(*manager, "read");
    auto wait = std::async(std::launch::async, [&] { return manager->request_tool_approval(request); });
    // The sleep runs from 19.5 ms to 20.4 ms in steps of 0.1 ms, on both sides of the 20 ms limit,
    // and the 40 rounds cover that range four times.
    std::this_thread::sleep_for(std::chrono::microseconds(19500 + (round % 10) * 100));
    const bool accepted = manager->answer_tool_approval(request.id, ApprovalAnswer{true, false}).has_value();
    const auto received = wait.get();
    // Either result passes as long as both threads agree on it.
    EXPECT_EQ(received.has_value(), accepted) << "round " << round;
  }
}

TEST(ApprovalAnswerJson, BothKeysRequired) {
  EXPECT_TRUE(ApprovalAnswer::from_json_value(Json::parse(R"({"allow":true,"remember":false})")).has_value());
  EXPECT_EQ(ApprovalAnswer::from_json_value(Json::parse(R"({"allow":true})")).error(), "missing field `remember`");
}

}  // namespace
}  // namespace zolt::tools
