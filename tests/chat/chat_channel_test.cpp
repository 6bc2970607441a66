/*
 * Checks that chat_batch_json gives the same JSON whether it copies a batch of events or moves out
 * of it, and that each entry matches what chat_event_json writes for that event alone.
 */
#include "chat/chat_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "agent_streams/chat_event.h"
#include "agent_streams/records.h"

namespace zolt::chat {
namespace {

using agent_streams::ChatEvent;
using agent_streams::ChatSessionState;

std::vector<ChatEvent> one_of_each() {
  return {
      ChatEvent::message(Json::parse(R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})")),
      ChatEvent::stderr_text("warning: slow\n"),
      ChatEvent::state_change(ChatSessionState::NeedsAnswer),
      ChatEvent::info_value(Json{{"models", Json::array({"opus"})}}),
      ChatEvent::exit(std::nullopt),
      ChatEvent::exit(3)};
}

TEST(ChatBatchJson, TheForwardersMovingFormWritesWhatTheRecordsWrite) {
  const Json copied = chat_batch_json(one_of_each());
  // A list of its own, since the moving call may empty the events it is given; the checks below
  // build fresh ones too.
  auto events = one_of_each();
  const Json moved = chat_batch_json(std::move(events));
  EXPECT_EQ(moved, copied);
  ASSERT_EQ(copied.size(), 6u);
  for (std::size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i], agent_streams::chat_event_json(one_of_each()[i])) << i;
    // The exit record also has code, which sorts before event, so this checks the order in which
    // the keys are written.
    EXPECT_EQ(copied[i].begin().key(), "event") << i;
  }
  EXPECT_EQ(copied[2], (Json{{"event", "state"}, {"state", "needsAnswer"}}));
  EXPECT_EQ(copied[5], (Json{{"event", "exit"}, {"code", 3}}));
  // An empty batch is an empty array, not null.
  EXPECT_EQ(chat_batch_json(std::vector<ChatEvent>{}), Json::array());
}

}  // namespace
}  // namespace zolt::chat
