/*
 * Checks the parts of a chat session that work without an agent process: recording and replaying
 * events, changing state and ending, taking open questions, and finding sessions in the registry.
 * A recorded event goes to the observer and the listener, and the ring keeps recent ones for views
 * that attach later. The helpers build sessions with little more than an id. Tests that look into
 * the shared state take the lock belonging to it, events_lock for the ring and info_lock for the
 * session's info.
 */
#include "agent_streams/session_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_streams/claude_session.h"
#include "agent_streams/records.h"
#include "agent_streams/registry.h"

namespace zolt::agent_streams {
namespace {

std::shared_ptr<ChatSessionShared> bare_shared(std::uint32_t id = 1,
                                               std::optional<ChatObserver> observer = std::nullopt) {
  ChatSessionInfo info;
  info.id = id;
  return std::make_shared<ChatSessionShared>(info, std::nullopt, std::move(observer), std::nullopt);
}

std::shared_ptr<ChatSession> bare_session(std::uint32_t id) {
  auto session = std::make_shared<ChatSession>();
  // Neither a process nor a turn engine is set, so stopping such a session has nothing to end.
  session->shared = bare_shared(id);
  return session;
}

int number_of(const ChatEvent& event) {
  // Works only on message events with a number n; for another kind std::get throws
  // std::bad_variant_access.
  return std::get<ChatEvent::Message>(event.value).data["n"].get<int>();
}

ChatEvent numbered(int n) {
  Json data = Json::object();
  data["n"] = n;
  return ChatEvent::message(std::move(data));
}

TEST(EventRing, KeepsTheLastFiveThousandAndAViewAttachingMidwaySeesEachEventOnce) {
  auto shared = bare_shared();
  // One event more than the ring holds, so number 1 is dropped and the ring runs from 2 to 5001.
  for (int n = 1; n <= 5001; ++n) chat_session_record(*shared, numbered(n), true);
  {
    std::lock_guard lock(shared->events_lock);
    ASSERT_EQ(shared->events.ring.size(), kReplayEvents);
    EXPECT_EQ(number_of(shared->events.ring.front()), 2);
    EXPECT_EQ(number_of(shared->events.ring.back()), 5001);
  }

  // A writer keeps recording while the view attaches: replay plus live must be 2..N without a gap or
  // a repeat.
  std::atomic<bool> stop{false};
  // Where the attach falls in this range is left to chance, and the result must hold wherever it
  // does. If it came right after 6000, the replay would be 1001 to 6000 and the live events 6001
  // to 9000.
  std::thread writer([&] {
    for (int n = 5002; n <= 9000; ++n) chat_session_record(*shared, numbered(n), true);
    stop = true;
  });
  std::mutex seen_lock;
  std::vector<int> live;
  auto attached = chat_session_attach(*shared, [&](ChatEvent event) {
    // The listener is called on the writer's thread, so the list needs a lock. After the join no
    // other thread touches it, and it is read without one.
    std::lock_guard lock(seen_lock);
    live.push_back(number_of(event));
  });
  writer.join();
  std::vector<int> all;
  for (const auto& event : attached.replay) all.push_back(number_of(event));
  all.insert(all.end(), live.begin(), live.end());
  ASSERT_FALSE(all.empty());
  // Each number must be exactly one above the one before: a lost event shows as a larger step, an
  // event both replayed and delivered live as a repeat.
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i], all[i - 1] + 1) << "at " << i;
  EXPECT_EQ(all.back(), 9000);
  EXPECT_LE(attached.replay.size(), kReplayEvents);
}

TEST(EventRing, StateEventsReachObserverAndListenerButAreNotReplayed) {
  std::vector<Json> observed;
  auto shared = bare_shared(1, [&](const ChatEvent& event) { observed.push_back(chat_event_json(event)); });
  std::vector<Json> heard;
  chat_session_set_listener(*shared, [&](ChatEvent event) { heard.push_back(chat_event_json(event)); });

  chat_session_set_state(*shared, ChatSessionState::Working);
  chat_session_set_state(*shared, ChatSessionState::Working);  // no change, nothing recorded

  ASSERT_EQ(observed.size(), 1u);
  EXPECT_EQ(observed[0].dump(), R"({"event":"state","state":"working"})");
  EXPECT_EQ(heard, observed);
  std::lock_guard lock(shared->events_lock);
  // Both receivers heard the change, but a state is not kept for replay.
  EXPECT_TRUE(shared->events.ring.empty());
}

TEST(EventRing, AnEndedSessionIgnoresStateChangesAndEndsOnlyOnce) {
  auto shared = bare_shared();
  int callbacks = 0;
  std::optional<std::int32_t> given;
  shared->on_exit = [&](std::optional<std::int32_t> code) {
    ++callbacks;
    given = code;
  };
  std::vector<Json> heard;
  chat_session_set_listener(*shared, [&](ChatEvent event) { heard.push_back(chat_event_json(event)); });

  chat_session_end(*shared, 7);
  // The first end wins: code 7 stays in the info and in the callback, and 9 is dropped without an
  // event. The state change after it is ignored too, so exactly two events are heard, the exited
  // state before the exit.
  chat_session_end(*shared, 9);
  chat_session_set_state(*shared, ChatSessionState::Working);

  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(given, 7);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].dump(), R"({"event":"state","state":"exited"})");
  EXPECT_EQ(heard[1].dump(), R"({"event":"exit","code":7})");
  std::lock_guard lock(shared->info_lock);
  EXPECT_EQ(shared->info.state, ChatSessionState::Exited);
  EXPECT_FALSE(shared->info.running);
  EXPECT_EQ(shared->info.exit_code, 7);
}

TEST(OpenQuestions, TakeRemovesExactlyTheNamedQuestion) {
  auto shared = bare_shared();
  shared->pending["a"] = Json::parse(R"({"subtype":"can_use_tool"})");
  shared->pending["b"] = Json::object();
  EXPECT_EQ(take_open_question(*shared, "a"), Json::parse(R"({"subtype":"can_use_tool"})"));
  // Taking a question removes it, so a second take finds nothing and one question cannot be
  // answered twice.
  EXPECT_EQ(take_open_question(*shared, "a"), std::nullopt);
  ASSERT_EQ(open_questions(*shared).size(), 1u);
  EXPECT_EQ(open_questions(*shared)[0].first, "b");
}

TEST(Registry, ListsByAscendingIdAndNamesAnUnknownId) {
  ChatSessionRegistry registry;
  // Inserted out of order, so the ascending list cannot come from the order of insertion.
  for (std::uint32_t id : {7u, 3u, 5u}) chat_session_insert(registry, id, bare_session(id));
  std::vector<std::uint32_t> ids;
  for (const auto& info : chat_session_infos(registry)) ids.push_back(info.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 5, 7}));

  auto missing = chat_session_get(registry, 42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Terminal);
  EXPECT_EQ(missing.error().text(), "no agent session 42");
  // Stop and launch spec fail for an unknown id as well, instead of passing over it silently.
  EXPECT_FALSE(chat_session_stop(registry, 42));
  EXPECT_FALSE(chat_session_launch_spec(registry, 42));
  EXPECT_EQ(chat_session_launch_spec(registry, 5)->id, 5u);
}

TEST(Registry, InsertReplacesAndAnswersTheOldEntryAndStopOfAProcesslessSessionSucceeds) {
  ChatSessionRegistry registry;
  auto first = bare_session(4);
  // Insert answers the entry it displaced, or null if the id was free, so the caller gets the old
  // session back and can deal with it.
  EXPECT_EQ(chat_session_insert(registry, 4, first), nullptr);
  EXPECT_EQ(chat_session_insert(registry, 4, bare_session(4)), first);
  EXPECT_TRUE(chat_session_stop(registry, 4));
  EXPECT_NE(chat_session_remove(registry, 4), nullptr);
  EXPECT_EQ(chat_session_remove(registry, 4), nullptr);
}

TEST(Registry, ControlRequestIdsCountUpAcrossTheRun) {
  ChatSessionRegistry registry;
  // A fresh registry starts counting at 1, and each call uses up a number.
  EXPECT_EQ(next_control_request_id(registry), "zolt-1");
  EXPECT_EQ(next_control_request_id(registry), "zolt-2");
}

// A turn-based engine sees the sends and stops routed to it.
class RecordingEngine : public TurnEngine {
 public:
  Result<void> send(const std::shared_ptr<ChatSession>&, std::string text, std::vector<ChatImage>) override {
    sent.push_back(std::move(text));
    return {};
  }
  void stop(const std::shared_ptr<ChatSession>&) override { ++stops; }
  std::vector<std::string> sent;
  int stops = 0;
};

TEST(Registry, SendAndStopOfATurnBasedSessionGoToItsEngine) {
  ChatSessionRegistry registry;
  auto session = bare_session(2);
  auto engine = std::make_unique<RecordingEngine>();
  // The plain pointer is taken before the engine moves into the session, which owns it from then
  // on. It stays valid as long as the session does.
  RecordingEngine* seen = engine.get();
  session->codex = std::move(engine);
  chat_session_insert(registry, 2, session);
  EXPECT_TRUE(chat_session_stop(registry, 2));
  EXPECT_EQ(seen->stops, 1);
  // The send comes after the stop and still reaches the engine: the registry only passes both on,
  // and refusing a stopped session is left to the engine.
  EXPECT_TRUE(chat_session_send(registry, 2, "hi", {}));
  EXPECT_EQ(seen->sent, std::vector<std::string>{"hi"});
}

}  // namespace
}  // namespace zolt::agent_streams
