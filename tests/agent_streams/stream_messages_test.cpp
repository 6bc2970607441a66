// What the agent's stream-json messages do to a session, fed straight to the message handling.
#include <gtest/gtest.h>

#include "agent_streams/claude_session.h"
#include "agent_streams/records.h"
#include "agent_streams/session_events.h"

namespace zolt::agent_streams {
namespace {

// The request id that feed passes as that of the initialize request. Only a control_response with
// this id completes the start, so "zolt-9" below does not.
constexpr std::string_view kInit = "zolt-1";

// Drives the message handling without a process. The event callback captures this, so a Session
// must stay where it was built: a copy's events would still land in the first object's heard. The
// shared state is made in the constructor body, when heard already exists.
struct Session {
  explicit Session(ChatSessionState state, bool prompt_pending = false) {
    ChatSessionInfo info;
    info.state = state;
    // A recorded input time is what makes the initialize answer lead to Working instead of Idle.
    if (prompt_pending) info.last_input_ms = 1;
    shared = std::make_shared<ChatSessionShared>(
        info, [this](ChatEvent event) { heard.push_back(chat_event_json(event)); }, std::nullopt, std::nullopt);
  }
  // True means that the line was the answer to the initialize request; other messages give false,
  // even when they change the state.
  bool feed(const char* line) { return handle_stream_message(*shared, Json::parse(line), kInit); }
  // Takes info_lock, so a test that locks it to look at info directly does so after its last call
  // of state().
  ChatSessionState state() {
    std::lock_guard lock(shared->info_lock);
    return shared->info.state;
  }
  // The ring holds the events kept for replay, a subset of those in heard.
  std::vector<Json> ring() {
    std::vector<Json> out;
    std::lock_guard lock(shared->events_lock);
    for (const auto& event : shared->events.ring) out.push_back(chat_event_json(event));
    return out;
  }
  std::shared_ptr<ChatSessionShared> shared;
  std::vector<Json> heard;
};

constexpr const char* kInitAnswer =
    R"({"type":"control_response","response":{"subtype":"success","request_id":"zolt-1","response":{"models":[]}}})";
constexpr const char* kAsk =
    R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"Bash"}})";

// Runs the start twice, without and with a prompt sent beforehand, since the same answer must end
// in Idle or in Working.
TEST(StreamMessages, InitializeAnswerGoesIdleOrWorkingAndReportsInfoOnce) {
  struct Case {
    bool prompt_pending;
    ChatSessionState expected;
  };
  for (const Case& c : {Case{false, ChatSessionState::Idle}, Case{true, ChatSessionState::Working}}) {
    Session session(ChatSessionState::Starting, c.prompt_pending);
    EXPECT_TRUE(session.feed(kInitAnswer));
    EXPECT_EQ(session.state(), c.expected);
    // An ASSERT, because the next lines index the first three events. Their order is part of the
    // check: info first, then the message itself, then the change of state.
    ASSERT_GE(session.heard.size(), 3u);
    EXPECT_EQ(session.heard[0].dump(), R"({"event":"info","info":{"models":[]}})");
    EXPECT_EQ(session.heard[1]["event"], "message");
    EXPECT_EQ(session.heard[2]["event"], "state");
    // Neither the info nor the control response is replayed.
    EXPECT_TRUE(session.ring().empty());
    // Locked only after feed and state() are done with the session.
    std::lock_guard lock(session.shared->info_lock);
    EXPECT_EQ(session.shared->info.info, Json::parse(R"({"models":[]})"));
  }
}

TEST(StreamMessages, AnInitializeAnswerWithoutCapabilitiesStillCompletesTheStart) {
  Session session(ChatSessionState::Starting);
  // The inner "response" object is left out here, so there are no capabilities to report, yet the
  // id matches and the session becomes Idle.
  EXPECT_TRUE(session.feed(R"({"type":"control_response","response":{"subtype":"success","request_id":"zolt-1"}})"));
  EXPECT_EQ(session.state(), ChatSessionState::Idle);
  for (const auto& event : session.heard) EXPECT_NE(event["event"], "info");
  // Answers to other requests do not.
  EXPECT_FALSE(session.feed(R"({"type":"control_response","response":{"subtype":"success","request_id":"zolt-9"}})"));
}

TEST(StreamMessages, ConversationIdComesFromInitUnlessEmpty) {
  Session session(ChatSessionState::Working);
  session.feed(R"({"type":"system","subtype":"init","session_id":"abc"})");
  // An empty id must not overwrite the "abc" learned from the line before.
  session.feed(R"({"type":"system","subtype":"init","session_id":""})");
  std::lock_guard lock(session.shared->info_lock);
  EXPECT_EQ(session.shared->info.conversation_id, "abc");
  // Handling a message also stamps the time of the last output.
  EXPECT_TRUE(session.shared->info.last_output_ms.has_value());
}

TEST(StreamMessages, StateFollowsTheMessageType) {
  struct Case {
    ChatSessionState from;
    const char* line;
    ChatSessionState to;
  };
  // Each row feeds one line to a fresh session. A user message leaves the state alone, JSON that
  // is not an object is ignored, and Exited is final: a late assistant line does not bring the
  // session back to Working.
  const Case cases[] = {
      {ChatSessionState::Idle, R"({"type":"assistant","message":{}})", ChatSessionState::Working},
      {ChatSessionState::Idle, R"({"type":"stream_event","event":{}})", ChatSessionState::Working},
      {ChatSessionState::Working, R"({"type":"result","subtype":"success"})", ChatSessionState::Idle},
      {ChatSessionState::Idle, R"({"type":"system","subtype":"session_state_changed","state":"running"})",
       ChatSessionState::Working},
      {ChatSessionState::Working, R"({"type":"system","subtype":"session_state_changed","state":"idle"})",
       ChatSessionState::Idle},
      {ChatSessionState::Working, R"({"type":"system","subtype":"session_state_changed","state":"requires_action"})",
       ChatSessionState::NeedsAnswer},
      {ChatSessionState::Working, kAsk, ChatSessionState::NeedsAnswer},
      // A question without an id opens nothing but still asks for an answer.
      {ChatSessionState::Working, R"({"type":"control_request","request":{"subtype":"can_use_tool"}})",
       ChatSessionState::NeedsAnswer},
      {ChatSessionState::Working, R"({"type":"user","message":{}})", ChatSessionState::Working},
      {ChatSessionState::Idle, R"([1,2])", ChatSessionState::Idle},
      {ChatSessionState::Exited, R"({"type":"assistant"})", ChatSessionState::Exited},
  };
  for (const Case& c : cases) {
    Session session(c.from);
    // False in each row, as none of these lines answers the initialize request.
    EXPECT_FALSE(session.feed(c.line)) << c.line;
    EXPECT_EQ(session.state(), c.to) << c.line;
  }
}

// An open question outranks the state that other messages would set.
TEST(StreamMessages, AnOpenQuestionHoldsTheStateUntilItIsWithdrawn) {
  Session session(ChatSessionState::Working);
  session.feed(kAsk);
  EXPECT_EQ(session.state(), ChatSessionState::NeedsAnswer);
  ASSERT_EQ(open_questions(*session.shared).size(), 1u);
  EXPECT_EQ(open_questions(*session.shared)[0].second["tool_name"], "Bash");

  // With no question open, the first of these lines would give Working and the other two Idle.
  // While q1 is open, none of them moves the state away from NeedsAnswer.
  session.feed(R"({"type":"assistant","message":{}})");
  session.feed(R"({"type":"result","subtype":"success"})");
  session.feed(R"({"type":"system","subtype":"session_state_changed","state":"idle"})");
  EXPECT_EQ(session.state(), ChatSessionState::NeedsAnswer);

  // Withdrawing the last question leads to Working, even though the latest state message said
  // idle: what arrived meanwhile is not applied afterwards.
  session.feed(R"({"type":"control_cancel_request","request_id":"q1"})");
  EXPECT_TRUE(open_questions(*session.shared).empty());
  EXPECT_EQ(session.state(), ChatSessionState::Working);
}

TEST(StreamMessages, WithdrawingOneOfTwoQuestionsKeepsWaiting) {
  Session session(ChatSessionState::Working);
  session.feed(kAsk);
  session.feed(R"({"type":"control_request","request_id":"q2","request":{"subtype":"can_use_tool"}})");
  // Removes q1 alone. With q2 still open the session goes on waiting, so questions are tracked by
  // id and not by a single flag.
  session.feed(R"({"type":"control_cancel_request","request_id":"q1"})");
  EXPECT_EQ(session.state(), ChatSessionState::NeedsAnswer);
  EXPECT_EQ(open_questions(*session.shared).size(), 1u);
}

TEST(StreamMessages, PartialMessagesAndNoticesAreHeardButNotReplayed) {
  Session session(ChatSessionState::Working);
  session.feed(R"({"type":"stream_event","event":{"type":"content_block_delta"}})");
  session.feed(R"({"type":"system","subtype":"commands_changed"})");
  session.feed(R"({"type":"control_response","response":{"request_id":"zolt-5"}})");
  session.feed(R"({"type":"assistant","message":{}})");
  // Of the four lines fed, only the assistant message stays for replay. The stream event, the
  // commands_changed notice and the control response pass through to the listener.
  const auto ring = session.ring();
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0]["data"]["type"], "assistant");
  int messages_heard = 0;
  // heard may hold other kinds of events as well, so only the message events are counted.
  for (const auto& event : session.heard) messages_heard += event["event"] == "message" ? 1 : 0;
  EXPECT_EQ(messages_heard, 4);
}

// Before the reset the ring holds the user message, stderr, exit and the assistant message. The
// reset removes the two messages, keeps the other two in their order and then adds itself, which
// makes three. The move from Idle to Working leaves no entry, because state events are not kept
// for replay.
TEST(StreamMessages, ConversationResetDropsEarlierMessagesButKeepsTheRest) {
  Session session(ChatSessionState::Idle);
  session.feed(R"({"type":"user","message":{}})");
  chat_session_record(*session.shared, ChatEvent::stderr_text("warning\n"), true);
  chat_session_record(*session.shared, ChatEvent::exit(0), true);
  session.feed(R"({"type":"assistant","message":{}})");
  session.feed(R"({"type":"conversation_reset","trigger":"clear"})");
  const auto ring = session.ring();
  ASSERT_EQ(ring.size(), 3u);
  EXPECT_EQ(ring[0]["event"], "stderr");
  EXPECT_EQ(ring[1]["event"], "exit");
  EXPECT_EQ(ring[2]["data"]["type"], "conversation_reset");
}

}  // namespace
}  // namespace zolt::agent_streams
