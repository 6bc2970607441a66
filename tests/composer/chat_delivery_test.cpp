// Queued messages for a chat session ("session-" and its number) go to the stand-in for Claude Code as
// chat messages: held while it answers, handed over one at a time when it waits, an interrupt asked for
// once, nothing sent to an ended session; the pane's composer state and the direct send speak chat too.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/chat_fixture.h"
#include "composer/chat_targets.h"
#include "composer/composer_state.h"
#include "composer/driver.h"

namespace zolt::composer::test {
namespace {

using namespace std::chrono_literals;

class ChatDeliveryTest : public ::testing::Test, public zolt::test::ChatFixture {
 protected:
  ChatDeliveryTest() {
    trust();
    timings.retry_pause_ms = 100;
  }

  // A running chat session that has answered its first message and waits for the next.
  std::uint32_t idle_session() {
    const std::uint32_t id = start("claude")["id"];
    ok("agent_chat_send", {{"id", id}, {"text", "hello"}});
    EXPECT_TRUE(wait_results(1, 1));
    EXPECT_TRUE(wait_session(id, "state", "idle"));
    return id;
  }

  std::int64_t queue(const std::string& to, const std::string& text, bool interrupt = false) {
    return ok("composer_queue", {{"target", to}, {"text", text}, {"interrupt", interrupt}})["id"];
  }

  // Message `id` of this test's target as its pane shows it, pending or in the history.
  Json message(std::int64_t id) {
    const Json pane = ok("composer_state", {{"target", target}});
    for (const char* list : {"history", "pending"}) {
      for (const auto& m : pane[list]) {
        if (m["id"] == id) return m;
      }
    }
    return Json();
  }

  // The texts of the user messages the agent read, in order, once at least `count` are there (the input
  // log also holds control requests, so its line count says nothing about user messages).
  std::vector<std::string> user_texts(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::vector<std::string> texts;
    do {
      texts.clear();
      for (const auto& line : agent_input()) {
        if (line.value("type", "") != "user") continue;
        for (const auto& block : line["message"]["content"]) {
          if (block.value("type", "") == "text") texts.push_back(block["text"]);
        }
      }
      if (texts.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return texts;
  }
  std::vector<std::string> control_subtypes() const {
    std::vector<std::string> out;
    for (const auto& line : agent_input()) {
      if (line.value("type", "") == "control_request") out.push_back(line["request"].value("subtype", ""));
    }
    return out;
  }

  bool drive_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      composer_step(*state, timings);
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::optional<std::string> note() { return composer_note_of(state->composer, target); }

  DriverTimings timings;
  std::string target;
};

TEST(ChatTargetTest, OnlySessionNumbersNameAChat) {
  struct Case {
    std::string target;
    std::optional<std::uint32_t> id;
  };
  const std::vector<Case> cases = {
      {"session-1", 1u},          {"session-4294967295", 4294967295u}, {"session-4294967296", std::nullopt},
      {"session-", std::nullopt}, {"session-01", std::nullopt},        {"session-1a", std::nullopt},
      {"pane-1", std::nullopt},   {"Session-1", std::nullopt},         {"session--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_target_session(c.target), c.id) << c.target;
  EXPECT_EQ(chat_target(7), "session-7");
}

TEST_F(ChatDeliveryTest, HeldWhileTheAgentAnswersThenHandedOverOneAtATime) {
  const auto id = idle_session();
  target = chat_target(id);
  // A slow answer keeps the session working while the queue fills.
  ok("agent_chat_send", {{"id", id}, {"text", "slow"}});
  ASSERT_TRUE(wait_session(id, "state", "working"));
  const auto first = queue(target, "first");
  const auto second = queue(target, "second\nwith two lines");
  composer_step(*state, timings);
  EXPECT_EQ(note(), "the agent is working");
  EXPECT_EQ(message(first)["state"], "pending");

  ASSERT_TRUE(drive_until([&] { return message(second)["state"] == "sent"; }));
  EXPECT_EQ(user_texts(4), (std::vector<std::string>{"hello", "slow", "first", "second\nwith two lines"}));
  // One at a time: the second went only after the agent had answered the first.
  EXPECT_TRUE(wait_results(1, 4));
  const Json sent = message(first);
  EXPECT_EQ(sent["attempts"], 1);
  EXPECT_EQ(sent["sessionId"], id);
  EXPECT_EQ(sent["engine"], "claude");
  ASSERT_TRUE(drive_until([&] { return !note().has_value(); }, 5s));

  const Json pane = ok("composer_state", {{"target", target}});
  EXPECT_EQ(pane["sessionId"], id);
  EXPECT_EQ(pane["engine"], "claude");
  EXPECT_EQ(pane["running"], true);
  EXPECT_EQ(pane["screen"]["state"], "prompt");
}

TEST_F(ChatDeliveryTest, AnInterruptIsAskedForOnceThenTheMessageFollows) {
  const auto id = idle_session();
  target = chat_target(id);
  ok("agent_chat_send", {{"id", id}, {"text", "slow"}});
  ASSERT_TRUE(wait_session(id, "state", "working"));
  const auto urgent = queue(target, "stop and do this", true);
  ASSERT_TRUE(drive_until([&] { return message(urgent)["state"] == "sent"; }));
  std::vector<std::string> interrupts;
  for (const auto& subtype : control_subtypes()) {
    if (subtype == "interrupt") interrupts.push_back(subtype);
  }
  EXPECT_EQ(interrupts.size(), 1u);
  // hello, slow, then the urgent one: waiting for a fourth would only spend the 30 s limit.
  EXPECT_EQ(user_texts(3), (std::vector<std::string>{"hello", "slow", "stop and do this"}));
}

TEST_F(ChatDeliveryTest, APausedQueueAndAnEndedSessionKeepTheirMessages) {
  const auto id = idle_session();
  target = chat_target(id);
  ok("composer_pause", {{"target", target}, {"paused", true}});
  const auto kept = queue(target, "later");
  composer_step(*state, timings);
  EXPECT_EQ(note(), "queue paused");
  ok("agent_chat_stop", {{"id", id}});
  ASSERT_TRUE(wait_session(id, "running", false));
  ok("composer_pause", {{"target", target}, {"paused", false}});
  composer_step(*state, timings);
  EXPECT_EQ(note(), "the agent is not running");
  EXPECT_EQ(message(kept)["state"], "pending");
  EXPECT_EQ(user_texts(1), (std::vector<std::string>{"hello"}));
}

TEST_F(ChatDeliveryTest, SendNowGoesOnlyToAWaitingSession) {
  const auto id = idle_session();
  target = chat_target(id);
  const Json sent = ok("composer_send", {{"target", target}, {"text", "right away"}, {"force", false}});
  EXPECT_EQ(sent["sent"], true);
  EXPECT_EQ(sent["message"]["state"], "sent");
  EXPECT_EQ(user_texts(2).back(), "right away");
  ASSERT_TRUE(wait_results(1, 2));
  ASSERT_TRUE(wait_session(id, "state", "idle"));

  ok("agent_chat_send", {{"id", id}, {"text", "slow"}});
  ASSERT_TRUE(wait_session(id, "state", "working"));
  const Json held = ok("composer_send", {{"target", target}, {"text", "not now"}, {"force", false}});
  EXPECT_EQ(held["sent"], false);
  EXPECT_EQ(held["screen"]["state"], "busy");
  EXPECT_EQ(ok("composer_interrupt", {{"target", target}})["state"], "busy");
  ASSERT_TRUE(wait_session(id, "state", "idle"));
  EXPECT_NE(fails("composer_interrupt", {{"target", target}}, "Conflict").find("not working"), std::string::npos);
}

}  // namespace
}  // namespace zolt::composer::test
