/*
 * Checks how a stream of agent hook events becomes the state shown for a terminal, in three
 * stages. The HookState tests fold payloads into one record with apply_hook_event and look at its
 * fields and its JSON form. The HookSinkTest tests send payloads through a TerminalHookSink, which
 * finds the terminal by token and keeps the record there as JSON. The HookScreen tests then take
 * such a stored record, with input and output times and a screen class, and check the adjusted
 * copy that readers get. Times in the first and last stages are fixed numbers of milliseconds, so
 * the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <vector>

#include "support/event_ids.h"
#include "terminals/hook_screen.h"
#include "terminals/hook_state.h"
#include "terminals/terminal_hook_sink.h"
#include "terminals/terminal_fixture.h"

namespace zolt::terminals {
namespace {

// Sets the event name alone and leaves the other fields at their defaults, so a test adds just the
// fields its rule depends on.
HookPayload event(std::string name) {
  HookPayload payload;
  payload.event = std::move(name);
  return payload;
}

// A tool of nullopt stands for a payload that carries no tool name, which the rules must handle
// without inventing one.
HookPayload tool_event(std::string name, std::optional<std::string> tool, std::optional<std::string> detail = {}) {
  HookPayload payload = event(std::move(name));
  payload.tool_name = std::move(tool);
  payload.detail = std::move(detail);
  return payload;
}

// Applies the events at times 100, 200, 300, ... to a fresh record made at time 10.
AgentHookState run(const std::vector<HookPayload>& events) {
  // Creation at 10 lies apart from the first event at 100, so a test can tell a time taken from an
  // event from one left by the creation.
  AgentHookState state = new_hook_state(10);
  std::uint64_t now = 100;
  for (const auto& payload : events) {
    // The record is changed in place, so the order of the list matters: each payload meets the
    // state the earlier ones left.
    apply_hook_event(state, payload, now);
    now += 100;
  }
  return state;
}

// The event name stays "Notification" for these payloads; the type alone decides what the record
// does with them.
HookPayload with_type(std::string type, std::optional<std::string> message = {}) {
  HookPayload payload = event("Notification");
  payload.notification_type = std::move(type);
  payload.message = std::move(message);
  return payload;
}

TEST(HookState, ToolUseShowsWhatTheAgentDoes) {
  EXPECT_EQ(run({tool_event("PreToolUse", "Bash", "npm test")}).doing, "Bash: npm test");
  // An MCP tool name is cut at its double underscores into server and tool, with any detail added
  // after another colon. "mcp__solo" below has no second separator, so it is shown whole.
  EXPECT_EQ(run({tool_event("PreToolUse", "mcp__github__create_issue")}).doing, "github: create_issue");
  EXPECT_EQ(run({tool_event("PreToolUse", "mcp__github__create_issue", "x")}).doing, "github: create_issue: x");
  EXPECT_EQ(run({tool_event("PreToolUse", "mcp__solo")}).doing, "mcp__solo");
  EXPECT_EQ(run({tool_event("PreToolUse", std::nullopt)}).doing, std::nullopt);
  const auto state = run({tool_event("PreToolUse", "Bash", "ls")});
  EXPECT_EQ(state.state, HookActivity::Working);
  // The first event's time, 100, and not the creation time, 10.
  EXPECT_EQ(state.since_ms, 100u);
  EXPECT_EQ(state.event, "PreToolUse");
  EXPECT_EQ(state.events, 1u);
}

// A tool use normally means working, but these two tools wait for the user and so count as asking.
// Each wording has a fallback for a missing detail or tool name, so the text never ends in an
// empty part.
TEST(HookState, QuestionsAndPlansAsk) {
  auto plan = run({tool_event("PreToolUse", "ExitPlanMode")});
  EXPECT_EQ(plan.state, HookActivity::Asking);
  EXPECT_EQ(plan.doing, "has a plan ready for your approval");
  EXPECT_EQ(run({tool_event("PreToolUse", "AskUserQuestion", "Which?")}).doing, "asks: Which?");
  EXPECT_EQ(run({tool_event("PreToolUse", "AskUserQuestion")}).doing, "asks you a question");
  EXPECT_EQ(run({tool_event("PermissionRequest", std::nullopt)}).doing, "wants to use a tool");
  EXPECT_EQ(run({tool_event("PermissionRequest", "Bash", "rm x")}).doing, "wants to use Bash: rm x");
  EXPECT_EQ(run({event("Elicitation")}).doing, "asks for input");
}

// A subagent's tool events arrive in the same stream as the main agent's. If they were applied
// like the others, "Read: a" would replace "Bash: make", and the subagent's PostToolUse would then
// clear it while the main agent's command still runs.
TEST(HookState, SubagentToolEventsLeaveDoingAlone) {
  HookPayload sub = tool_event("PreToolUse", "Read", "a");
  sub.from_subagent = true;
  HookPayload sub_post = event("PostToolUse");
  sub_post.from_subagent = true;
  const auto state = run({tool_event("PreToolUse", "Bash", "make"), sub, sub_post});
  EXPECT_EQ(state.doing, "Bash: make");
  // The same kind of ending from the main agent, even a failed one, does clear the text.
  EXPECT_EQ(run({tool_event("PreToolUse", "Bash", "make"), event("PostToolUseFailure")}).doing, std::nullopt);
}

// An idle notice may turn working into ready, but must not hide a failure or an open question,
// since the user still has to see those.
TEST(HookState, NotificationsRespectAskingAndFailed) {
  HookPayload failure = event("StopFailure");
  auto failed = run({failure, with_type("idle_prompt")});
  EXPECT_EQ(failed.state, HookActivity::Failed);
  // The payload brought no error text, so the record fills in "unknown" instead of leaving the
  // field empty.
  EXPECT_EQ(failed.error, "unknown");

  auto asking = run({tool_event("PermissionRequest", "Bash"), with_type("idle_prompt")});
  EXPECT_EQ(asking.state, HookActivity::Asking);

  auto kept = run({tool_event("PermissionRequest", "Bash"), with_type("permission_prompt")});
  // The permission notice at 200 follows the request at 100 for the same question. The request's
  // text names the tool, so it is kept, and since_ms stays at 100 because the asking did not start
  // anew.
  EXPECT_EQ(kept.doing, "wants to use Bash");
  EXPECT_EQ(kept.since_ms, 100u);

  EXPECT_EQ(run({with_type("permission_prompt")}).doing, "is waiting for your permission");
  EXPECT_EQ(run({with_type("elicitation_url_dialog", "Log in")}).doing, "asks: Log in");
  // Answering the dialog goes back to working and drops the question's text, as the question is no
  // longer open.
  auto done = run({with_type("elicitation_dialog"), with_type("elicitation_response")});
  EXPECT_EQ(done.state, HookActivity::Working);
  EXPECT_EQ(done.doing, std::nullopt);
  auto ready = run({tool_event("PreToolUse", "Bash"), with_type("idle_prompt")});
  EXPECT_EQ(ready.state, HookActivity::Ready);
  // A notification type without a rule of its own leaves both state and text as they were.
  auto other = run({tool_event("PreToolUse", "Bash", "x"), with_type("auth_success")});
  EXPECT_EQ(other.state, HookActivity::Working);
  EXPECT_EQ(other.doing, "Bash: x");
}

// The count is unsigned, so a stop without a start must stay at 0 and not wrap to a huge number.
// Two starts and one stop give 1. A Stop of the main agent sets the count to 0 even when a
// subagent's own stop never came.
TEST(HookState, SubagentsAreCountedWithoutGoingBelowZero) {
  EXPECT_EQ(run({event("SubagentStop")}).subagents, 0u);
  // A subagent starting raises the count but does not answer the pending permission request, so
  // the state stays asking.
  auto asking = run({tool_event("PermissionRequest", "Bash"), event("SubagentStart")});
  EXPECT_EQ(asking.subagents, 1u);
  EXPECT_EQ(asking.state, HookActivity::Asking);
  EXPECT_EQ(run({event("SubagentStart"), event("SubagentStart"), event("SubagentStop")}).subagents, 1u);
  EXPECT_EQ(run({event("SubagentStart"), event("Stop")}).subagents, 0u);
}

TEST(HookState, ConversationIdAndSessionEnd) {
  HookPayload start = event("UserPromptSubmit");
  start.session_id = "0B3C0A51-7D2E-4D36-9C57-0E2F4B1D9A10";
  start.permission_mode = "plan";
  start.prompt = "fix it";
  HookPayload odd = event("PostToolUse");
  // Not in the form of a conversation id, so it must not replace the good one stored from the
  // first event.
  odd.session_id = "abc";
  auto state = run({start, odd});
  EXPECT_EQ(state.conversation_id, "0B3C0A51-7D2E-4D36-9C57-0E2F4B1D9A10");
  EXPECT_EQ(state.permission_mode, "plan");
  EXPECT_EQ(state.prompt, "fix it");

  HookPayload clear = event("SessionEnd");
  clear.reason = "clear";
  // Clearing ends the conversation itself, so its id is dropped. Any code that relies on the id
  // must expect this; after a logout, by contrast, it stays.
  EXPECT_EQ(run({start, clear}).conversation_id, std::nullopt);
  HookPayload logout = event("SessionEnd");
  logout.reason = "logout";
  EXPECT_EQ(run({start, logout}).conversation_id, start.session_id);
}

TEST(HookState, StopsAndCompaction) {
  HookPayload stop = event("Stop");
  stop.last_assistant_message = "All green.";
  auto stopped = run({event("UserPromptSubmit"), stop});
  EXPECT_EQ(stopped.state, HookActivity::Ready);
  EXPECT_EQ(stopped.last_reply, "All green.");
  HookPayload failure = event("StopFailure");
  failure.error = "rate_limit";
  // The failure comes after a good reply, and that reply is removed so it cannot be taken for the
  // outcome of the failed turn. The next prompt removes the error in the same way.
  auto failed = run({stop, failure});
  EXPECT_EQ(failed.error, "rate_limit");
  EXPECT_EQ(failed.last_reply, std::nullopt);
  EXPECT_EQ(run({failure, event("UserPromptSubmit")}).error, std::nullopt);

  EXPECT_EQ(run({event("PreCompact")}).doing, "compacting the conversation");
  // The reason decides what follows compaction: a manual one was all the user asked for, so the
  // agent is ready, while an automatic one happens in the middle of a turn, so work goes on and
  // only the compaction text goes.
  HookPayload manual = event("PostCompact");
  manual.reason = "manual";
  EXPECT_EQ(run({event("PreCompact"), manual}).state, HookActivity::Ready);
  HookPayload automatic = event("PostCompact");
  automatic.reason = "auto";
  const auto kept = run({event("PreCompact"), automatic});
  EXPECT_EQ(kept.state, HookActivity::Working);
  EXPECT_EQ(kept.doing, std::nullopt);
}

TEST(HookState, FirstEventCreatesARecordAndUnknownEventsOnlyCount) {
  HookPayload sub = event("PostToolUse");
  sub.from_subagent = true;
  AgentHookState state = new_hook_state(500);
  // Even an event from a subagent, whose tool events otherwise leave the text alone, must give a
  // fresh record a usable state and start time.
  apply_hook_event(state, sub, 500);
  EXPECT_EQ(state.state, HookActivity::Working);
  EXPECT_EQ(state.since_ms, state.at_ms);

  // The unknown event still updates the name, the count and the last event time (200, as the
  // second in the list), but leaves the activity text alone.
  auto unknown = run({tool_event("PreToolUse", "Bash", "x"), event("Custom9")});
  EXPECT_EQ(unknown.event, "Custom9");
  EXPECT_EQ(unknown.events, 2u);
  EXPECT_EQ(unknown.doing, "Bash: x");
  EXPECT_EQ(unknown.at_ms, 200u);

  AgentHookState full = new_hook_state(1);
  // Starts at the largest value, where one more event would wrap a plain counter to 0; the count
  // stays at the top instead.
  full.events = std::numeric_limits<std::uint32_t>::max();
  apply_hook_event(full, event("Stop"), 2);
  EXPECT_EQ(full.events, std::numeric_limits<std::uint32_t>::max());
}

TEST(HookState, JsonKeepsFieldOrderAndRoundTrips) {
  HookPayload start = event("UserPromptSubmit");
  start.prompt = "p";
  const auto state = run({start, tool_event("PreToolUse", "Grep", "x")});
  const Json json = hook_state_json(state);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // Readers see the keys in this fixed order, and values that are not set appear as null rather
  // than being left out, as conversationId shows below.
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "sinceMs", "event", "atMs", "doing", "prompt", "subagents",
                                            "conversationId", "permissionMode", "lastReply", "error", "events"}));
  EXPECT_EQ(json["state"], "working");
  EXPECT_EQ(json["conversationId"], Json());
  const auto back = hook_state_from_json(json);
  ASSERT_TRUE(back);
  // Compares the JSON of the record read back, so a field lost or changed in either direction
  // shows here.
  EXPECT_EQ(hook_state_json(*back), json);
}

class HookSinkTest : public test::TerminalTest {
 protected:
  TerminalInfo spawn_agent(const std::string& token) {
    TerminalSpawnRequest request;
    request.program = "/bin/cat";
    request.cwd = "/tmp";
    request.title = "agent";
    request.agent = true;
    request.hook_token = token;
    // The id source is the fixture's counter, raised before use. The request is moved in and must
    // not be read afterwards.
    auto info = spawn_terminal(table, [this] { return ++next_id; }, std::move(request), std::nullopt, std::nullopt);
    EXPECT_TRUE(info);
    // A failed spawn is reported above, and the empty info lets the test go on to its own checks
    // instead of throwing on a missing value.
    return info.value_or(TerminalInfo{});
  }
};

TEST_F(HookSinkTest, DeliversOnlyToTheTerminalThatHoldsTheToken) {
  zolt::test::EventIds announced{"agent-hook"};
  const auto first = spawn_agent("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1");
  const auto second = spawn_agent("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2");
  const auto shell = spawn_ok("/bin/cat", {}, nullptr);
  TerminalHookSink sink(table);
  EXPECT_TRUE(sink.hook_token_accepted("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1"));
  EXPECT_TRUE(sink.hook_token_accepted("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2"));
  // The near misses differ from a held token by the last character or lack it, so a match on a
  // prefix would be caught.
  EXPECT_FALSE(sink.hook_token_accepted("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3"));
  EXPECT_FALSE(sink.hook_token_accepted("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  EXPECT_FALSE(sink.hook_token_accepted(""));

  sink.deliver_hook_event("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", tool_event("PreToolUse", "Bash", "make"));
  EXPECT_EQ(info_of(first.id).hook.value()["doing"], "Bash: make");
  EXPECT_EQ(info_of(second.id).hook, std::nullopt);
  EXPECT_EQ(terminal_info_json(info_of(shell.id))["hook"], Json());
  EXPECT_EQ(announced.ids(), std::vector<std::uint32_t>{first.id});

  // No terminal holds this token, so nothing is announced and, as the count of 2 below confirms,
  // no event is added to the first terminal.
  sink.deliver_hook_event("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", event("Stop"));
  EXPECT_EQ(announced.ids(), std::vector<std::uint32_t>{first.id});

  sink.deliver_hook_event("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", event("Stop"));
  const Json hook = terminal_info_json(info_of(first.id))["hook"];
  EXPECT_EQ(hook["state"], "ready");
  EXPECT_EQ(hook["events"], 2);
  // The same id appears twice because each delivery is announced, even when it is for the same
  // terminal.
  EXPECT_EQ(announced.ids(), (std::vector<std::uint32_t>{first.id, first.id}));
}

// Eight threads with 50 deliveries each make 400. Reading the record, changing it and storing it
// must be one step under a lock; otherwise two threads could start from the same count and one
// update would vanish from both totals.
TEST_F(HookSinkTest, EventsFromManyThreadsAreNeverLost) {
  const auto agent = spawn_agent("cccccccccccccccccccccccccccccccc");
  TerminalHookSink sink(table);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) sink.deliver_hook_event("cccccccccccccccccccccccccccccccc", event("SubagentStart"));
    });
  }
  // The threads use the sink by reference, so they must end before it does and before the totals
  // are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(info_of(agent.id).hook.value()["subagents"], 400);
  EXPECT_EQ(info_of(agent.id).hook.value()["events"], 400);
}

TEST_F(HookSinkTest, AnEndedTerminalKeepsItsStateButTakesNoMore) {
  const auto agent = spawn_agent("dddddddddddddddddddddddddddddddd");
  TerminalHookSink sink(table);
  sink.deliver_hook_event("dddddddddddddddddddddddddddddddd", event("UserPromptSubmit"));
  ASSERT_TRUE(terminal_kill(table, agent.id, nullptr));
  // The end of the program is waited for first, so the checks below concern an ended terminal and
  // not one still closing.
  ASSERT_TRUE(wait_ended(agent.id));
  EXPECT_FALSE(sink.hook_token_accepted("dddddddddddddddddddddddddddddddd"));
  sink.deliver_hook_event("dddddddddddddddddddddddddddddddd", event("Stop"));
  // Still "working" from the prompt: had the late Stop been applied, this would be "ready".
  EXPECT_EQ(info_of(agent.id).hook.value()["state"], "working");
}

}  // namespace
}  // namespace zolt::terminals

namespace zolt::terminals {
namespace {

// Builds an info without a real terminal. The text and the two subagents are set for any activity,
// so a test can see whether an adjustment clears or keeps them.
TerminalInfo agent_with_hook(HookActivity activity, std::uint64_t at_ms, std::optional<std::uint64_t> input_ms) {
  TerminalInfo info;
  info.id = 7;
  info.agent = true;
  info.agent_id = "claude";
  AgentHookState state = new_hook_state(at_ms);
  state.state = activity;
  state.doing = "asks: Which?";
  state.subagents = 2;
  info.hook = hook_state_json(state);
  info.last_input_ms = input_ms;
  return info;
}

TEST(HookScreen, TypingAtAQuestionMeansWorkingAndAQuietPromptMeansReady) {
  const auto asking = agent_with_hook(HookActivity::Asking, 1'000, 2'000);
  // The input at 2,000 is newer than the question at 1,000, so the question counts as answered.
  // Only 1,000 ms have passed since, so the agent is taken to be working from 2,000 on, with its
  // subagents kept.
  const auto working = adjusted_hook_info(asking, HookScreenClass::Prompt, 3'000);
  EXPECT_EQ((*working.hook)["state"], "working");
  EXPECT_EQ((*working.hook)["sinceMs"], 2'000);
  EXPECT_EQ((*working.hook)["doing"], Json());
  EXPECT_EQ((*working.hook)["subagents"], 2);

  // Now 4,000 ms have passed without a sign of life, so the turn is over: ready since the input,
  // and no subagents left.
  const auto ready = adjusted_hook_info(asking, HookScreenClass::Prompt, 6'000);
  EXPECT_EQ((*ready.hook)["state"], "ready");
  EXPECT_EQ((*ready.hook)["sinceMs"], 2'000);
  EXPECT_EQ((*ready.hook)["subagents"], 0);

  auto with_output = asking;
  // The agent's own output restarts the quiet time: at 6,000 it is 1,000 ms old, so still working;
  // at 9,000 it is 4,000 ms old, so ready, counted from 5,000.
  with_output.last_own_output_ms = 5'000;
  EXPECT_EQ((*adjusted_hook_info(with_output, HookScreenClass::Prompt, 6'000).hook)["state"], "working");
  EXPECT_EQ((*adjusted_hook_info(with_output, HookScreenClass::Prompt, 9'000).hook)["sinceMs"], 5'000);

  EXPECT_EQ((*adjusted_hook_info(asking, HookScreenClass::Typed, 3'000).hook)["state"], "working");
  // An answer left unsent in the input line is no work either, once the agent has been quiet.
  EXPECT_EQ((*adjusted_hook_info(asking, HookScreenClass::Typed, 9'000).hook)["state"], "ready");
  EXPECT_EQ((*adjusted_hook_info(asking, HookScreenClass::Busy, 9'000).hook)["state"], "working");
}

TEST(HookScreen, LeavesTheStateWhenNothingSaysOtherwise) {
  const auto asking = agent_with_hook(HookActivity::Asking, 1'000, 2'000);
  for (const auto screen : {HookScreenClass::Dialog, HookScreenClass::Unknown}) {
    EXPECT_EQ(adjusted_hook_info(asking, screen, 9'000).hook, asking.hook);
  }
  // Input at the same time as the question is not newer than it, so it cannot be the answer, and
  // the question stays open however long the screen is quiet.
  const auto stale_input = agent_with_hook(HookActivity::Asking, 2'000, 2'000);
  EXPECT_EQ(adjusted_hook_info(stale_input, HookScreenClass::Prompt, 9'000).hook, stale_input.hook);
  const auto no_input = agent_with_hook(HookActivity::Asking, 2'000, std::nullopt);
  EXPECT_EQ(adjusted_hook_info(no_input, HookScreenClass::Prompt, 9'000).hook, no_input.hook);
  auto ended = agent_with_hook(HookActivity::Asking, 1'000, 2'000);
  ended.running = false;
  EXPECT_EQ(adjusted_hook_info(ended, HookScreenClass::Prompt, 9'000).hook, ended.hook);
  // A failure is kept even with newer input and a quiet prompt; only asking and working are
  // adjusted by these rules.
  const auto failed = agent_with_hook(HookActivity::Failed, 1'000, 2'000);
  EXPECT_EQ(adjusted_hook_info(failed, HookScreenClass::Prompt, 9'000).hook, failed.hook);
}

// An interrupt ends the turn without a Stop: the hook still says working, while the screen shows the
// prompt, or the interrupted message put back as a draft. A tool cancelled by the key may report after
// it, so the rule does not wait for input newer than the last hook event.
TEST(HookScreen, AQuietInputLineEndsWorkWhateverTheLastHookSaid) {
  struct Case {
    const char* name;
    HookScreenClass screen;
    std::optional<std::uint64_t> input;
    std::optional<std::uint64_t> own_output;
    std::uint64_t now;
    const char* expected;
  };
  // Quiet time runs from the latest of the hook event at 1,000, the input and the agent's own
  // output. 4,000 ms is enough and 3,500 ms is not: input at 500 leaves the hook as the latest, so
  // 5,000 gives ready and 4,500 still gives working.
  const Case cases[] = {
      {"interrupted, draft back", HookScreenClass::Typed, 2'000, std::nullopt, 6'000, "ready"},
      {"interrupted, prompt back", HookScreenClass::Prompt, 2'000, std::nullopt, 6'000, "ready"},
      {"draft, not yet quiet", HookScreenClass::Typed, 2'000, std::nullopt, 5'000, "working"},
      {"hook after the key", HookScreenClass::Prompt, 500, std::nullopt, 5'000, "ready"},
      {"hook after the key, not quiet", HookScreenClass::Prompt, 500, std::nullopt, 4'500, "working"},
      {"no input at all", HookScreenClass::Prompt, std::nullopt, std::nullopt, 5'000, "ready"},
      {"output since", HookScreenClass::Typed, 2'000, 5'500, 9'000, "working"},
      {"working line", HookScreenClass::Busy, 2'000, std::nullopt, 60'000, "working"},
      {"dialog", HookScreenClass::Dialog, 2'000, std::nullopt, 60'000, "working"},
      {"unreadable", HookScreenClass::Unknown, 2'000, std::nullopt, 60'000, "working"},
  };
  for (const auto& c : cases) {
    auto working = agent_with_hook(HookActivity::Working, 1'000, c.input);
    working.last_own_output_ms = c.own_output;
    EXPECT_EQ((*adjusted_hook_info(working, c.screen, c.now).hook)["state"], c.expected) << c.name;
  }
  auto ended = agent_with_hook(HookActivity::Working, 1'000, 2'000);
  ended.running = false;
  EXPECT_EQ(adjusted_hook_info(ended, HookScreenClass::Prompt, 9'000).hook, ended.hook);
}

TEST(HookScreen, TerminalInfoReadsTheScreenOnlyForAdjustableAgents) {
  // The classifier below holds references to these locals, so it must be removed again before the
  // test returns.
  std::atomic<int> calls{0};
  std::string engine_seen;
  set_agent_screen_classifier([&](std::string_view engine, const ScreenText&) {
    ++calls;
    // Copied into a string because the view need not stay valid after the call.
    engine_seen = std::string(engine);
    return HookScreenClass::Prompt;
  });
  // Has recent input but is no agent and has no hook record, so the screen must not be classified
  // for it.
  TerminalInfo shell;
  shell.last_input_ms = 5;
  TerminalSession shell_session(shell, std::nullopt, std::nullopt);
  EXPECT_EQ(terminal_info(shell_session).hook, std::nullopt);
  EXPECT_EQ(calls.load(), 0);

  const auto asking = agent_with_hook(HookActivity::Asking, 1'000, 2'000);
  TerminalSession agent_session(asking, std::nullopt, std::nullopt);
  // No time is passed in here, so the fixed stamps of 1,000 and 2,000 must lie far enough in the
  // past to give ready.
  const auto answered = terminal_info(agent_session);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(engine_seen, "claude");
  EXPECT_EQ((*answered.hook)["state"], "ready");
  // The adjustment is never written back.
  EXPECT_EQ(agent_session.meta.hook, asking.hook);
  // Without a classifier the stored record is returned unadjusted.
  set_agent_screen_classifier(nullptr);
  EXPECT_EQ(terminal_info(agent_session).hook, asking.hook);
}

}  // namespace
}  // namespace zolt::terminals
