// Claude Code stream sessions against the stream-json stand-in (tests/fixtures/agents/stream-agent),
// run as real child processes.
#include "agent_streams/claude_session.h"

#include <gtest/gtest.h>

#include <csignal>

#include "agent_streams/records.h"
#include "agent_streams/session_events.h"
#include "stream_fixture.h"
#include "support/file_text.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::agent_streams {
namespace {

using test::EventLog;
using test::eventually;

// Each test gets its own directory, event logs and registry. The listener and callbacks write into
// members, so no session may outlive the fixture; TearDown sees to that.
class ClaudeSessionTest : public ::testing::Test {
 protected:
  SessionLaunch launch(std::vector<EnvEntry> env = {}) {
    SessionLaunch out = test::stream_agent_launch(dir.path());
    out.env = std::move(env);
    out.env.emplace_back("STREAM_AGENT_INPUT_LOG", dir / "input.jsonl");
    return out;
  }

  // Each session started here reports to the same `log`, so a test with two sessions cannot tell
  // from the log which one an event came from.
  Result<ChatSessionInfo> start(std::uint32_t id, SessionLaunch out) {
    return start_stream_process(registry, id, std::move(out), log.listener());
  }

  // Dereferences the lookup without a check, so the id must belong to a registered session. A
  // session that has ended still counts.
  ChatSessionInfo info(std::uint32_t id) { return *chat_session_launch_spec(registry, id); }

  std::vector<std::string> input_lines() { return test::file_lines(dir / "input.jsonl"); }

  // The texts of the stream's partial pieces, in the order the listener heard them.
  std::string streamed_text() {
    // Gathers the pieces of the whole log, not of one turn: after a second answer the text would
    // hold both, one after the other.
    std::string text;
    for (const auto& event : log.json()) {
      if (event["event"] != "message" || event["data"]["type"] != "stream_event") continue;
      // Two layers are unwrapped: `data` is the agent's line and the `event` in it is the
      // streaming event. Only content_block_delta events carry text; the others are passed over.
      const Json& delta = event["data"]["event"];
      if (delta.value("type", "") == "content_block_delta") text += delta["delta"]["text"].get<std::string>();
    }
    return text;
  }

  // Runs after a failed assertion too. Waiting matters as much as stopping, because a session that
  // is still winding up would call into members that are about to be destroyed.
  void TearDown() override {
    chat_sessions_stop_all(registry);
    EXPECT_TRUE(chat_sessions_wait_ended(registry, 30000));
  }

  test::TempDir dir;
  EventLog log;
  EventLog observed;
  // What a completion callback was given; members, so a callback running late still finds them.
  std::mutex exit_lock;
  // The outer optional says whether the callback ran at all, the inner one is what it was given.
  // Empty means not called yet; after the crash test it holds 3; a callback given no code would
  // leave the outer one filled and the inner one empty.
  std::optional<std::optional<std::int32_t>> exit_given;
  // Last, so it goes first: TearDown has waited for every session to wind up by then.
  ChatSessionRegistry registry;
};

TEST_F(ClaudeSessionTest, StartsInitializesSendsTheFirstMessageAndStreamsTheAnswerInOrder) {
  auto out = launch();
  out.initial_prompt = "hello there";
  out.observer = observed.observer();
  out.conversation_id = "11111111-2222-4333-8444-555555555555";
  out.launch_outcome = agents::LaunchOutcome::SameSession;
  auto started = start(5, std::move(out));
  ASSERT_TRUE(started) << app_error_message(started.error());
  // start() returns before the agent has answered the initialize request, so the state is still
  // Starting although the process already has a pid.
  EXPECT_EQ(started->state, ChatSessionState::Starting);
  EXPECT_TRUE(started->running);
  EXPECT_TRUE(started->pid.has_value());
  // The first message counts as input from the user. The initialize request does not, as the next
  // test shows: there the value is still unset when the session is idle.
  EXPECT_TRUE(started->last_input_ms.has_value());
  EXPECT_EQ(started->args, test::stream_json_args());
  EXPECT_EQ(started->launch_outcome, agents::LaunchOutcome::SameSession);

  // The pieces come before the result in the stream, so once the result is in the log the streamed
  // text is complete.
  ASSERT_TRUE(log.wait_message("result"));
  EXPECT_EQ(streamed_text(), "You said: hello there");

  // The listener heard the capabilities, then working (an initial prompt was on its way), the echo of
  // the message, the whole answer and the result, in that order; idle follows the result.
  std::vector<std::string> order;
  // Reduces the log to short labels such as "message:result" or "state:working". The partial
  // pieces are left out, so the comparison does not depend on how many pieces the answer was cut
  // into.
  for (const auto& event : log.json()) {
    if (event["event"] == "message" && event["data"]["type"] == "stream_event") continue;
    order.push_back(event["event"] == "message" ? "message:" + event["data"]["type"].get<std::string>()
                    : event["event"] == "state" ? "state:" + event["state"].get<std::string>()
                                                : event["event"].get<std::string>());
  }
  // `order` was filled before this wait, so it may or may not already hold the closing idle state.
  // That is why only the expected beginning is compared.
  ASSERT_TRUE(log.wait_state("idle"));
  const std::vector<std::string> expected = {"info",          "message:control_response", "state:working",
                                             "message:user",  "message:system",           "message:assistant",
                                             "message:result"};
  // Guards the iterator arithmetic below, which would run past the end of a shorter list.
  ASSERT_GE(order.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(expected.size())), expected);
  // The observer saw the same events as the listener.
  EXPECT_TRUE(observed.wait_state("idle"));
  // Both logs have to have reached idle before they are compared; otherwise one could merely be an
  // event behind the other.
  EXPECT_EQ(observed.json(), log.json());

  // What the agent read: exactly the initialize request first, then the first message under the
  // conversation id of the launch.
  const auto lines = input_lines();
  // The exact lines are compared, order of keys included. Two lines and no more also shows that
  // nothing else was written to the agent.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"request":{"subtype":"initialize"},"request_id":"zolt-1","type":"control_request"})");
  EXPECT_EQ(lines[1],
            R"({"message":{"content":[{"text":"hello there","type":"text"}],"role":"user"},)"
            R"("parent_tool_use_id":null,"session_id":"11111111-2222-4333-8444-555555555555","type":"user"})");

  const ChatSessionInfo now = info(5);
  EXPECT_EQ(now.state, ChatSessionState::Idle);
  // The id given at launch went out with the first message; from then on the session carries the
  // one the agent reported itself.
  EXPECT_EQ(now.conversation_id, "0b5ad7d2-5c43-4c55-9a3e-3c1f2a9e7d10");
  ASSERT_TRUE(now.info.has_value());
  EXPECT_TRUE(now.info->contains("commands"));
  EXPECT_TRUE(now.last_output_ms.has_value());
}

TEST_F(ClaudeSessionTest, WithoutAFirstMessageItWaitsIdleAndAnswersWhatIsSent) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  // The initialize request has been written by now, but it does not count as input.
  EXPECT_EQ(info(1).last_input_ms, std::nullopt);

  ASSERT_TRUE(chat_session_send(registry, 1, "second", {}));
  ASSERT_TRUE(log.wait_message("result"));
  EXPECT_EQ(streamed_text(), "You said: second");
  ASSERT_TRUE(eventually([&] { return info(1).state == ChatSessionState::Idle; }));
  // Idle after the turn, and the listener heard the states in the order they happened.
  std::vector<std::string> states;
  for (const auto& event : log.json()) {
    if (event["event"] == "state") states.push_back(event["state"]);
  }
  // The first idle follows the initialize answer, working follows the send, and the second idle
  // follows the result. An extra or repeated state would fail the comparison.
  EXPECT_EQ(states, (std::vector<std::string>{"idle", "working", "idle"}));
  EXPECT_TRUE(info(1).last_input_ms.has_value());
  const auto lines = input_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The message goes out under the conversation id the agent has not reported yet: none.
  EXPECT_NE(lines[1].find(R"("session_id":"")"), std::string::npos);
}

TEST_F(ClaudeSessionTest, AnInitializeAnswerWithoutCapabilitiesStillLetsTheFirstMessageGo) {
  auto out = launch({{"STREAM_AGENT_INIT", "bare"}});
  out.initial_prompt = "anyone";
  ASSERT_TRUE(start(1, std::move(out)));
  ASSERT_TRUE(log.wait_message("result"));
  EXPECT_EQ(streamed_text(), "You said: anyone");
}

TEST_F(ClaudeSessionTest, APermissionQuestionIsPendingUntilAnswered) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "ask permission", {}));
  ASSERT_TRUE(log.wait_state("needsAnswer"));
  auto session = *chat_session_get(registry, 1);
  const auto questions = open_questions(*session->shared);
  // Each entry pairs the request id with the request itself. The id is needed below, as the answer
  // has to name the question it belongs to.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].second["subtype"], "can_use_tool");
  EXPECT_EQ(questions[0].second["tool_name"], "Bash");

  // The chat's answer: take the question, write the control response.
  const std::string id = questions[0].first;
  // Taking the question removes it from the open ones and fails if it is not there, so the answer
  // is written only by the caller that got it.
  ASSERT_TRUE(take_open_question(*session->shared, id));
  Json answer = Json::object();
  answer["response"] = {{"request_id", id}, {"response", {{"behavior", "allow"}}}, {"subtype", "success"}};
  answer["type"] = "control_response";
  // Working before the answer goes out, as the chat's answer command does: the turn may end at once.
  chat_session_set_state(*session->shared, ChatSessionState::Working);
  ASSERT_TRUE(write_agent_line(*session, answer.dump() + "\n"));

  // The turn stood still at the question, so the result and the text "allowed" show that the agent
  // read the answer and went on.
  ASSERT_TRUE(log.wait_message("result"));
  EXPECT_EQ(streamed_text(), "allowed");
  ASSERT_TRUE(eventually([&] { return info(1).state == ChatSessionState::Idle; }));
  EXPECT_TRUE(open_questions(*session->shared).empty());
}

TEST_F(ClaudeSessionTest, AWithdrawnQuestionIsClearedAndWorkGoesOn) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "ask and withdraw", {}));
  ASSERT_TRUE(log.wait_message("control_cancel_request"));
  ASSERT_TRUE(log.wait_message("result"));
  auto session = *chat_session_get(registry, 1);
  EXPECT_TRUE(open_questions(*session->shared).empty());
  // needsAnswer, then working once withdrawn, then idle at the result.
  const auto states = [&] {
    std::vector<std::string> out;
    for (const auto& event : log.json()) {
      if (event["event"] == "state") out.push_back(event["state"]);
    }
    return out;
  };
  // The last idle comes after the result message that was waited for above, so the list has to be
  // polled until all five states are in.
  ASSERT_TRUE(eventually([&] { return states().size() >= 5; }));
  EXPECT_EQ(states(), (std::vector<std::string>{"idle", "working", "needsAnswer", "working", "idle"}));
}

TEST_F(ClaudeSessionTest, ACrashingAgentEndsTheSessionExitedWithItsCode) {
  auto out = launch();
  // The callback stores its argument under a lock because it can run on another thread than the
  // one that reads it below.
  out.on_exit = [&](std::optional<std::int32_t> code) {
    std::lock_guard lock(exit_lock);
    exit_given = code;
  };
  ASSERT_TRUE(start(1, std::move(out)));
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "crash", {}));
  ASSERT_TRUE(log.wait_exit());

  const auto events = log.json();
  // The check indexes the last two events, so there must be at least two. Their order is fixed:
  // the state changes to exited first and the exit event closes the log.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].dump(), R"({"event":"state","state":"exited"})");
  EXPECT_EQ(events.back().dump(), R"({"event":"exit","code":3})");
  const ChatSessionInfo ended = info(1);
  EXPECT_EQ(ended.state, ChatSessionState::Exited);
  EXPECT_FALSE(ended.running);
  EXPECT_EQ(ended.exit_code, 3);
  // The pid stays in the record after the process has gone, so `running` is what tells whether
  // there is still an agent.
  EXPECT_TRUE(ended.pid.has_value());
  // The exit event in the log does not mean the callback has run yet, so its value is waited for
  // separately.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(exit_lock);
    return exit_given.has_value();
  }));
  {
    std::lock_guard lock(exit_lock);
    EXPECT_EQ(*exit_given, 3);
  }
  // The exit stays in the replay; the state event does not.
  auto session = *chat_session_get(registry, 1);
  {
    // The ring belongs to the session and is shared with its threads, so it is read under the
    // session's own lock, even after the exit.
    std::lock_guard lock(session->shared->events_lock);
    EXPECT_EQ(chat_event_json(session->shared->events.ring.back()).dump(), R"({"event":"exit","code":3})");
  }
  // Writes straight to the ended session, which is still registered. The refusal comes back as an
  // error with a fixed text.
  auto late = write_user_message(*session, "anyone?", {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "the agent is not running");
  // Stopping an ended session is no error and changes nothing.
  EXPECT_TRUE(chat_session_stop(registry, 1));
}

TEST_F(ClaudeSessionTest, AnAgentExitingBeforeItInitializesNeverGetsTheFirstMessage) {
  auto out = launch({{"STREAM_AGENT_EXIT_AT_START", "4"}});
  out.initial_prompt = "never sent";
  ASSERT_TRUE(start(1, std::move(out)));
  ASSERT_TRUE(log.wait_exit());
  // The 4 set in the environment turns up in the exit event and in the session's record, even
  // though the agent never got as far as initializing.
  EXPECT_EQ(log.json().back()["code"], 4);
  EXPECT_EQ(info(1).exit_code, 4);
  EXPECT_EQ(test::file_text(dir / "input.jsonl"), "");
}

TEST_F(ClaudeSessionTest, StopKillsTheAgentAndTheSessionEndsWhenItsOutputCloses) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "slow", {}));
  // Waits for the first piece of the answer, so the stop falls in the middle of a turn and not
  // before or after it.
  ASSERT_TRUE(log.wait_message("stream_event"));
  const pid_t pid = static_cast<pid_t>(*info(1).pid);
  ASSERT_TRUE(chat_session_stop(registry, 1));
  ASSERT_TRUE(log.wait_exit());
  // A process ended by a signal has no exit code, so the event carries null, unlike the 3 of the
  // crash test.
  EXPECT_EQ(log.json().back().dump(), R"({"event":"exit","code":null})");
  EXPECT_EQ(info(1).state, ChatSessionState::Exited);
  EXPECT_FALSE(test::process_runs(pid));
  // The session stays listed after it ended.
  EXPECT_EQ(chat_session_infos(registry).size(), 1u);
}

TEST_F(ClaudeSessionTest, TheAgentsBackgroundChildDiesWithTheSession) {
  ASSERT_TRUE(start(1, launch({{"STREAM_AGENT_BACKGROUND", dir / "child.pid"}})));
  const pid_t child = test::pid_from_file(dir / "child.pid");
  // Process checks are meaningful only for a positive pid; 0 or less would mean that the child
  // never reported itself.
  ASSERT_GT(child, 0);
  ASSERT_TRUE(log.wait_state("idle"));
  // The agent leaves by itself here, with nobody calling stop. Its child has to be ended all the
  // same.
  ASSERT_TRUE(chat_session_send(registry, 1, "exit 0", {}));
  ASSERT_TRUE(log.wait_exit());
  EXPECT_EQ(log.json().back()["code"], 0);
  EXPECT_TRUE(test::ends_within(child, std::chrono::seconds(10)));
}

TEST_F(ClaudeSessionTest, ABackgroundChildHoldingTheOutputOpenDoesNotKeepTheSessionAlive) {
  // The child inherits the agent's output, so the pipe does not reach its end when the agent
  // exits. A session that waited only for that end would hang as long as the child lives.
  ASSERT_TRUE(start(
      1, launch({{"STREAM_AGENT_BACKGROUND", dir / "child.pid"}, {"STREAM_AGENT_BACKGROUND_KEEPS_OUTPUT", "1"}})));
  const pid_t child = test::pid_from_file(dir / "child.pid");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "exit 5", {}));
  ASSERT_TRUE(log.wait_exit());
  // The code is still the agent's own 5, not something taken from the child that was ended after
  // it.
  EXPECT_EQ(log.json().back()["code"], 5);
  EXPECT_TRUE(test::ends_within(child, std::chrono::seconds(10)));
}

TEST_F(ClaudeSessionTest, AFailedStartLeavesNoSessionAndNoProcess) {
  // An input queue too small for the initialize request makes the start fail after registering.
  registry.input_queue_bytes = 10;
  // Ten bytes cannot hold the initialize request, which is far longer, so the very first write is
  // refused. By then the process is running and the session registered, and both have to be
  // undone.
  auto failed =
      start(1, launch({{"STREAM_AGENT_RECORD", dir / "start.json"}, {"STREAM_AGENT_BACKGROUND", dir / "child.pid"}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Terminal);
  EXPECT_TRUE(failed.error().text().starts_with("could not write to the agent: ")) << failed.error().text();
  EXPECT_TRUE(chat_session_infos(registry).empty());
  // The agent may have been killed before it got far; whatever of it had started is gone with its group.
  if (const std::string record = test::file_text(dir / "start.json"); !record.empty()) {
    // The agent recorded its own pid. Its end is waited for, since a killed process may take a
    // moment to disappear.
    EXPECT_TRUE(test::ends_within(Json::parse(record)["pid"].get<pid_t>(), std::chrono::seconds(10)));
  }
  if (test::file_text(dir / "child.pid") != "") {
    EXPECT_TRUE(test::ends_within(test::pid_from_file(dir / "child.pid"), std::chrono::seconds(10)));
  }

  // The lambda is called on the spot to build a launch whose program does not exist. The failed
  // exec has to come back as an error of the start, with the system's reason, and not as a session
  // that exits at once.
  auto missing = start(2, [&] {
    auto out = launch();
    out.program = dir / "no-such-agent";
    return out;
  }());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "could not start " + (dir / "no-such-agent") + ": No such file or directory (os error 2)");
  EXPECT_TRUE(chat_session_infos(registry).empty());
}

TEST_F(ClaudeSessionTest, StandardErrorIsReadToItsEndEvenPastBytesThatAreNotUtf8) {
  ASSERT_TRUE(
      start(1, launch({{"STREAM_AGENT_STDERR", R"(first\nBADBYTES bad\n   \n)" + std::string(400, 'L') + R"(\n)"}})));
  // The long line is the last one sent, so once it is in the log the three before it are there
  // too.
  ASSERT_TRUE(
      log.wait_for([](const Json& e) { return e["event"] == "stderr" && e["text"].get<std::string>()[0] == 'L'; }));
  std::vector<std::string> texts;
  for (const auto& event : log.json()) {
    if (event["event"] == "stderr") texts.push_back(event["text"]);
  }
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "first\n");
  // Each of the two bad bytes becomes one replacement character, EF BF BD, and the rest of the
  // line is kept.
  EXPECT_EQ(texts[1], "\xEF\xBF\xBD\xEF\xBF\xBD bad\n");
  EXPECT_EQ(texts[2], "   \n");
  auto session = *chat_session_get(registry, 1);
  const auto [last, bytes] = stderr_summary(*session->shared);
  // The summary keeps only the first 300 of the line's 400 characters, without its line break.
  EXPECT_EQ(last, std::string(300, 'L'));
  // Counts the raw bytes, before bad ones are replaced: "first" with its line break is 6, two bad
  // bytes and " bad" with its line break 7, three spaces and a line break 4, and 400 letters with
  // a line break 401. That makes 418.
  EXPECT_EQ(bytes, 6u + 7u + 4u + 401u);
}

TEST_F(ClaudeSessionTest, AFloodOfStandardErrorStopsBecomingEventsButIsStillCounted) {
  ASSERT_TRUE(start(1, launch({{"STREAM_AGENT_STDERR_FLOOD", "200000"}})));
  auto session = *chat_session_get(registry, 1);
  // Waits on the byte counter and not on the events, because the events stop long before the flood
  // does.
  ASSERT_TRUE(eventually([&] { return stderr_summary(*session->shared).second >= 200000; }));
  std::size_t recorded = 0;
  for (const auto& event : log.json()) {
    if (event["event"] == "stderr") recorded += event["text"].get<std::string>().size();
  }
  // Events stop at 64 KiB in total. The lower bound below shows that they go on until close to
  // that limit and do not end early.
  EXPECT_LE(recorded, 65536u);
  EXPECT_GT(recorded, 65000u);
  EXPECT_TRUE(stderr_summary(*session->shared).first.starts_with("flood "));
  // The remembered last line has moved past the first one, so reading goes on after events are no
  // longer made.
  EXPECT_NE(stderr_summary(*session->shared).first, "flood 000000");
}

TEST_F(ClaudeSessionTest, OutputThatIsNotJsonBecomesAStderrLine) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  ASSERT_TRUE(chat_session_send(registry, 1, "not json", {}));
  // The result shows that one unreadable line does not stop the reader; the lines after it are
  // still handled.
  ASSERT_TRUE(log.wait_message("result"));
  EXPECT_TRUE(
      log.wait_for([](const Json& e) { return e["event"] == "stderr" && e["text"] == "this line is not JSON\n"; }));
}

TEST_F(ClaudeSessionTest, ControlRequestsTakeTheNextIdsOfTheRun) {
  ASSERT_TRUE(start(1, launch()));
  ASSERT_TRUE(log.wait_state("idle"));
  Json interrupt = Json::object();
  interrupt["subtype"] = "interrupt";
  ASSERT_TRUE(send_control_request(registry, 1, interrupt));
  ASSERT_TRUE(send_control_request(registry, 1, interrupt));
  // Three lines are the initialize request and the two interrupts. The agent writes its log in its
  // own time, so the count has to be polled.
  ASSERT_TRUE(eventually([&] { return input_lines().size() == 3; }));
  const auto lines = input_lines();
  // The initialize request used zolt-1, so the two interrupts get zolt-2 and zolt-3, in the order
  // they were sent.
  EXPECT_NE(lines[1].find(R"("request_id":"zolt-2")"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("request_id":"zolt-3")"), std::string::npos);
  auto missing = send_control_request(registry, 99, interrupt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "no agent session 99");
}

TEST_F(ClaudeSessionTest, AnAgentThatDoesNotReadGetsAnErrorInsteadOfABlockedCommand) {
  registry.input_queue_bytes = 1u << 20;
  ASSERT_TRUE(start(1, launch({{"STREAM_AGENT_NO_READ", "1"}})));
  auto session = *chat_session_get(registry, 1);
  // With the line break it is 100001 bytes, so ten of them fit whole into the queue of 1048576
  // bytes and an eleventh does not.
  const std::string line = std::string(100000, 'x') + "\n";
  Result<void> written;
  // Counts the writes that were accepted. The limit of 1000 ends the loop if a write is never
  // refused, so the test fails instead of running on.
  int tries = 0;
  while ((written = write_agent_line(*session, line)) && tries < 1000) ++tries;
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().text().starts_with("could not write to the agent: ")) << written.error().text();
  // About ten lines fill the queue, and the pipe and the writer can hold a little more. Forty
  // leaves room for that and still shows that the queue is bounded.
  EXPECT_LT(tries, 40);
}

TEST_F(ClaudeSessionTest, TheAgentGetsTheFixesAndEntriesOfItsEnvironment) {
  auto out = launch({{"STREAM_AGENT_RECORD", dir / "start.json"},
                     {"STREAM_AGENT_RECORD_ENV", "ZZ_KEPT,ZZ_GONE,ZZ_FIXED"},
                     {"ZZ_KEPT", "yes"},
                     {"ZZ_GONE", std::nullopt}});
  // ZZ_GONE is in both lists. The record below has it as null, so the launch's own entry wins over
  // the fix; ZZ_FIXED has no such entry and keeps the fix.
  out.fixes = {{"ZZ_FIXED", "fix"}, {"ZZ_GONE", "from the fixes"}};
  ASSERT_TRUE(start(1, std::move(out)));
  ASSERT_TRUE(eventually([&] { return !test::file_text(dir / "start.json").empty(); }));
  const Json record = Json::parse(test::file_text(dir / "start.json"));
  EXPECT_EQ(record["env"]["ZZ_KEPT"], "yes");
  EXPECT_EQ(record["env"]["ZZ_FIXED"], "fix");
  EXPECT_TRUE(record["env"]["ZZ_GONE"].is_null());
  EXPECT_EQ(record["cwd"], dir.path());
  EXPECT_EQ(record["args"], Json(test::stream_json_args()));
}

TEST_F(ClaudeSessionTest, ShutDownStopsEverySession) {
  for (std::uint32_t id : {3u, 4u}) ASSERT_TRUE(start(id, launch()));
  // Asks the registry and not the log, since both sessions report to one log and a single idle
  // event there would not say that both are ready.
  ASSERT_TRUE(eventually([&] {
    for (const auto& i : chat_session_infos(registry)) {
      if (i.state != ChatSessionState::Idle) return false;
    }
    return true;
  }));
  std::vector<pid_t> pids;
  for (const auto& i : chat_session_infos(registry)) pids.push_back(static_cast<pid_t>(*i.pid));
  chat_sessions_stop_all(registry);
  // True means that each session ended within the 30 seconds. TearDown makes the same two calls
  // again, on sessions that are over by then.
  EXPECT_TRUE(chat_sessions_wait_ended(registry, 30000));
  for (const auto& i : chat_session_infos(registry)) {
    EXPECT_EQ(i.state, ChatSessionState::Exited);
    EXPECT_FALSE(i.running);
  }
  // The records alone could be wrong about this, so the system is asked whether the processes are
  // really gone.
  for (pid_t pid : pids) EXPECT_FALSE(test::process_runs(pid));
}

}  // namespace
}  // namespace zolt::agent_streams
