// The composer commands through the dispatcher, as the interface calls them, against the fake agent in
// real terminals: queue handling and its refusals, sending at once, interrupting, binding and the pane read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer/composer_fixture.h"

namespace zolt::composer::test {
namespace {

// Calls the composer commands through the harness and checks three things: the JSON answer or
// error text, the row left in the pane's pending list or history, and what the fake agent logged.
// The first test needs no terminal, as queue handling works on a target without a binding. The
// others spawn an agent, wait for its screen and bind it with composer_bind, since sending and
// interrupting are refused until the pane has a session. The agent writes its logs from its own
// process, so checks on them poll with wait_until.
class ComposerCommands : public ComposerTest {
 protected:
  // The base class is constructed first, so harness.data already exists when this initialiser
  // reads it. The path reaches an agent only in tests that pass it as FAKE_AGENT_INPUT_LOG.
  std::string log = harness.data / "input.jsonl";
  std::string keys = harness.data / "keys.log";

  Json pane(const std::string& target) { return harness.ok("composer_state", {{"target", target}}); }
};

TEST_F(ComposerCommands, QueueEditMoveCancelAndPause) {
  // Surrounding blanks and line ends are trimmed before storing: two leading spaces and the
  // trailing "\r\n" go, leaving "first".
  const Json a = harness.ok("composer_queue", {{"target", "pane-1"}, {"text", "  first\r\n"}, {"interrupt", false}});
  EXPECT_EQ(a["text"], "first");
  EXPECT_EQ(a["state"], "pending");
  const Json b = harness.ok("composer_queue", {{"target", "pane-1"}, {"text", "second"}, {"interrupt", true}});
  const Json c = harness.ok("composer_queue", {{"target", "pane-1"}, {"text", "third"}, {"interrupt", false}});
  const auto id = [](const Json& m) { return m["id"].get<std::int64_t>(); };

  EXPECT_EQ(harness.ok("composer_edit", {{"id", id(b)}, {"text", "second, changed"}})["text"], "second, changed");
  // An index past the end means the last place, not an error. The queue a, b, c becomes b, c, a
  // here, and cancelling c then leaves b, a, which is the order checked below.
  EXPECT_TRUE(harness.ok("composer_move", {{"id", id(a)}, {"index", 99}}).is_null());
  EXPECT_TRUE(harness.ok("composer_cancel", {{"id", id(c)}}).is_null());
  EXPECT_TRUE(harness.ok("composer_pause", {{"target", "pane-1"}, {"paused", true}}).is_null());

  const Json state = pane("pane-1");
  // Nothing was bound to pane-1, so there is no session to report and no screen to read, yet its
  // queue and pause flag are kept all the same.
  EXPECT_TRUE(state["sessionId"].is_null());
  EXPECT_TRUE(state["screen"].is_null());
  EXPECT_EQ(state["running"], false);
  EXPECT_EQ(state["paused"], true);
  ASSERT_EQ(state["pending"].size(), 2u);
  EXPECT_EQ(state["pending"][0]["text"], "second, changed");
  EXPECT_EQ(state["pending"][1]["text"], "first");
  // Cancelling moves the row from pending to the history instead of deleting it. That is why a
  // second cancel or an edit can name its state in a Conflict rather than answer NotFound.
  ASSERT_EQ(state["history"].size(), 1u);
  EXPECT_EQ(state["history"][0]["state"], "cancelled");

  const std::string cid = std::to_string(id(c));
  EXPECT_EQ(harness.fails("composer_cancel", {{"id", id(c)}}, "Conflict"), "message " + cid + " is already cancelled");
  EXPECT_EQ(harness.fails("composer_edit", {{"id", id(c)}, {"text", "x"}}, "Conflict"),
            "message " + cid + " is already cancelled");
  EXPECT_EQ(harness.fails("composer_move", {{"id", 999}, {"index", 0}}, "NotFound"), "not found: queued message 999");
  // The edit text is trimmed like a queued one, so blanks and a tab count as an empty message, and
  // an edit cannot blank out a message that is waiting.
  EXPECT_EQ(harness.fails("composer_edit", {{"id", id(a)}, {"text", " \t "}}, "InvalidInput"),
            "invalid input: the message is empty");
  EXPECT_EQ(
      harness.fails("composer_queue", {{"target", "pane 1"}, {"text", "x"}, {"interrupt", false}}, "InvalidInput"),
      "invalid input: not a composer target: pane 1");
  // Line breaks inside a message are accepted, as the multi-line tests show, but a control
  // character such as the bell is refused before it could reach a terminal as a key.
  EXPECT_EQ(
      harness.fails("composer_queue", {{"target", "p"}, {"text", "bell\a"}, {"interrupt", false}}, "InvalidInput"),
      "invalid input: the message contains control characters");
  EXPECT_EQ(harness.fails("composer_state", {{"target", std::string(101, 'a')}}, "InvalidInput"),
            "invalid input: not a composer target: " + std::string(101, 'a'));
}

TEST_F(ComposerCommands, SendTypesAtOnceOnlyWhenTheScreenAllows) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  // The agent is running and at its prompt, but the pane has no binding yet. The refusal shows
  // that a send finds its terminal through the binding alone.
  EXPECT_EQ(harness.fails("composer_send", {{"target", "pane-1"}, {"text", "hi"}, {"force", false}}, "InvalidInput"),
            "invalid input: no running agent in this pane");
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});

  const Json sent = harness.ok("composer_send", {{"target", "pane-1"}, {"text", "do it now"}, {"force", false}});
  EXPECT_EQ(sent["sent"], true);
  EXPECT_EQ(sent["message"]["state"], "sent");
  EXPECT_EQ(sent["message"]["sessionId"], agent);
  EXPECT_EQ(sent["screen"], Json({{"state", "prompt"}, {"reason", "input prompt on screen"}}));
  // The command can return before the agent's process has written its log line, so the test polls
  // instead of reading once.
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() == 1; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"do it now"}));

  // A question on screen: nothing is typed or recorded.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "screen:dialog\r").has_value());
  ASSERT_TRUE(wait_screen(agent, "dialog"));
  // Force does not override a recognised dialog: typed text could answer the question on screen.
  // The refusal comes back as a normal result with sent false, not as an error.
  const Json held = harness.ok("composer_send", {{"target", "pane-1"}, {"text", "not now"}, {"force", true}});
  EXPECT_EQ(held["sent"], false);
  EXPECT_TRUE(held["message"].is_null());
  EXPECT_EQ(held["screen"]["state"], "dialog");
  EXPECT_EQ(pane("pane-1")["history"].size(), 1u);

  // Text the user left in the input line.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "\x1b").has_value());
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  // Without a carriage return the text stays unsent in the input line, which turns the screen
  // state from prompt to draft.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "mine").has_value());
  ASSERT_TRUE(wait_screen(agent, "draft"));
  EXPECT_EQ(harness.fails("composer_send", {{"target", "pane-1"}, {"text", "x"}, {"force", false}}, "Conflict"),
            "Not sent: the input line already holds \"mine\". Send or clear it in the agent's terminal first, so the "
            "two are not sent together.");
  // Still the one message from the start: the fake agent took "screen:dialog" as an instruction to
  // itself, "mine" was not entered, and the refused "x" was not typed.
  EXPECT_EQ(submitted(log).size(), 1u);
}

TEST_F(ComposerCommands, ForceTypesBlindOnlyOnAnUnrecognisedScreen) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_SCREEN", "plain"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_drawn(agent));
  ASSERT_TRUE(wait_screen(agent, "unknown"));
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  const Json unforced = harness.ok("composer_send", {{"target", "pane-1"}, {"text", "hello"}, {"force", false}});
  EXPECT_EQ(unforced["sent"], false);
  EXPECT_EQ(unforced["screen"]["state"], "unknown");
  // Same text and same screen as the call before; force alone makes the difference when the screen
  // state is unknown.
  const Json forced = harness.ok("composer_send", {{"target", "pane-1"}, {"text", "hello"}, {"force", true}});
  EXPECT_EQ(forced["sent"], true);
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() == 1; }));

  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "screen:busy\r").has_value());
  ASSERT_TRUE(wait_screen(agent, "busy"));
  // Once the screen is recognised as busy, force no longer helps. It stands in for a missing
  // reading of the screen, not for a reading that says no.
  EXPECT_EQ(harness.ok("composer_send", {{"target", "pane-1"}, {"text", "hello"}, {"force", true}})["sent"], false);
}

TEST_F(ComposerCommands, FailedSendStaysInTheHistoryAsFailed) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_PASTE", "drop"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  // The reason is stored bare as lastError, while the command's error wraps it as "Not sent: ...
  // .", so both checks share this string.
  const std::string why = "the pasted text did not appear in the agent's input line; Enter was not pressed";
  EXPECT_EQ(harness.fails("composer_send", {{"target", "pane-1"}, {"text", "gone"}, {"force", false}}, "Conflict"),
            "Not sent: " + why + ".");
  const Json history = pane("pane-1")["history"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["state"], "failed");
  EXPECT_EQ(history[0]["lastError"], why);
  EXPECT_TRUE(submitted(log).empty());
}

TEST_F(ComposerCommands, MultiLineWithoutBracketedPasteIsRefusedUnrecorded) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_BRACKETED", "0"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  EXPECT_EQ(harness.fails("composer_send", {{"target", "pane-1"}, {"text", "a\nb"}, {"force", false}}, "InvalidInput"),
            "invalid input: the agent has not enabled bracketed paste, so a multi-line message would be submitted "
            "line by line");
  // Unlike the dropped paste, this refusal comes before a row is made, so the history stays empty
  // instead of gaining a failed entry.
  EXPECT_TRUE(pane("pane-1")["history"].empty());
}

TEST_F(ComposerCommands, InterruptPressesEscOnlyForAWorkingAgent) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_KEY_LOG", keys}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  EXPECT_EQ(harness.fails("composer_interrupt", {{"target", "pane-1"}}, "InvalidInput"),
            "invalid input: no running agent in this pane");
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  EXPECT_EQ(harness.fails("composer_interrupt", {{"target", "pane-1"}}, "Conflict"),
            "the agent is not working (input prompt on screen)");
  // Gives a wrongly sent Esc time to reach the key log; without the pause the empty check could
  // pass before the agent had written anything.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(lines_of(keys).empty());

  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "screen:busy\r").has_value());
  ASSERT_TRUE(wait_screen(agent, "busy"));
  const Json seen = harness.ok("composer_interrupt", {{"target", "pane-1"}});
  EXPECT_EQ(seen["state"], "busy");
  ASSERT_TRUE(wait_until([&] { return lines_of(keys).size() == 1; }));
  // The log line pairs the key with the screen the agent showed when it arrived, so this proves
  // one Esc, pressed during work.
  EXPECT_EQ(lines_of(keys), (std::vector<std::string>{"esc busy"}));
  const auto audit = harness.audit_rows();
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back(), "agent.interrupt|pane-1|working: \"esc to interrupt\" on screen");
}

TEST_F(ComposerCommands, BindingAnotherPaneToATerminalTakesItsQueueAndPause) {
  const auto agent = spawn_agent("claude", {});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  harness.ok("composer_bind", {{"target", "a"}, {"sessionId", agent}});
  queue("a", "a1");
  queue("a", "a2");
  harness.ok("composer_pause", {{"target", "a"}, {"paused", true}});
  // b has a message at position 3 of its own.
  queue("b", "b1");
  queue("b", "b2");
  const auto b3 = queue("b", "b3");
  // The three ids are consecutive, so these two calls cancel b1 and b2 and leave b3 at position 3.
  // Had a1 and a2 kept their positions 1 and 2 when they moved, they would sort ahead of b3; the
  // expected order b3, a1, a2 shows they are placed behind it.
  harness.ok("composer_cancel", {{"id", b3 - 2}});
  harness.ok("composer_cancel", {{"id", b3 - 1}});
  // Plants a hold reason from before the binding, so that the null hold below proves that binding
  // clears it.
  composer_set_note(state().composer, "b", std::string_view("old note"));

  EXPECT_TRUE(harness.ok("composer_bind", {{"target", "b"}, {"sessionId", agent}}).is_null());
  const Json b = pane("b");
  EXPECT_EQ(b["sessionId"], agent);
  EXPECT_EQ(b["engine"], "claude");
  EXPECT_EQ(b["running"], true);
  EXPECT_EQ(b["screen"]["state"], "prompt");
  // b was not paused itself; the flag came over from a, so messages held back there do not start
  // going out because the terminal changed panes.
  EXPECT_EQ(b["paused"], true);
  EXPECT_TRUE(b["hold"].is_null());
  ASSERT_EQ(b["pending"].size(), 3u);
  EXPECT_EQ(b["pending"][0]["text"], "b3");
  EXPECT_EQ(b["pending"][1]["text"], "a1");
  EXPECT_EQ(b["pending"][2]["text"], "a2");
  EXPECT_TRUE(pane("a")["sessionId"].is_null());
  EXPECT_TRUE(pane("a")["pending"].empty());

  // Unbinding keeps the queue; the driver no longer visits it.
  harness.ok("composer_bind", {{"target", "b"}, {"sessionId", nullptr}});
  EXPECT_TRUE(pane("b")["sessionId"].is_null());
  EXPECT_EQ(pane("b")["pending"].size(), 3u);
  EXPECT_EQ(harness.fails("composer_bind", {{"target", ""}, {"sessionId", agent}}, "InvalidInput"),
            "invalid input: not a composer target: ");
}

}  // namespace
}  // namespace zolt::composer::test
