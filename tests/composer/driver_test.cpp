// The composer driver against the fake agent in real terminals: messages wait while the agent works and
// are typed one at a time, in order, once it is quiet; an interrupt presses Esc once; a paused or
// repaired queue keeps its messages; failures before typing are retried and then given up.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "composer/composer_fixture.h"
#include "platform/events.h"
#include "terminals/hook_state.h"
#include "terminals/terminal_table.h"

namespace zolt::composer::test {
namespace {

// Runs driver passes by hand, mostly through drive_until, and compares three records: the message
// row in the database, the note explaining why a target is held, and the fake agent's logs. A test
// usually brings an agent to a known screen, binds a target to it, queues messages and steps the
// driver. Passes happen only when a test asks for them, so a hold can be observed before the
// condition behind it is lifted. A delivery goes from pending through a claim to sent or failed.
// The waits come from fast_timings, and several sleeps here are chosen against those values.
class DriverTest : public ComposerTest {
 protected:
  std::string log = harness.data / "input.jsonl";
  std::string keys = harness.data / "keys.log";
};

TEST_F(DriverTest, QueuedWhileBusyThenTypedOneAtATimeInOrder) {
  // Each message keeps the agent busy for a while, so a message typed too early would meet a busy screen.
  const auto agent = spawn_agent(
      "claude", {{"FAKE_AGENT_SCREEN", "busy"}, {"FAKE_AGENT_BUSY_SECONDS", "1"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "busy"));
  bind("pane-1", agent);
  const std::vector<std::int64_t> ids = {queue("pane-1", "first"), queue("pane-1", "second\nwith two lines"),
                                         queue("pane-1", "third")};

  // The agent stays busy through these passes, so nothing may be claimed: the pass result is
  // empty, the log is empty and the three rows stay pending.
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_TRUE(composer_step(state(), timings).empty());
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(note("pane-1"), "the agent is working");
  EXPECT_TRUE(submitted(log).empty());
  for (const auto id : ids) EXPECT_EQ(message(id).state, "pending");

  // The user stops the agent's work; the queue then drains behind each turn.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "\x1b").has_value());
  // One loop has to carry the queue through three turns, because a pass that meets a busy screen
  // leaves the rest for a later pass.
  ASSERT_TRUE(drive_until([&] { return submitted(log).size() == 3; }));
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 3; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"first", "second\nwith two lines", "third"}));
  std::int64_t previous = 0;
  for (const auto id : ids) {
    const auto sent = message(id);
    EXPECT_EQ(sent.state, "sent");
    EXPECT_EQ(sent.attempts, 1u);
    EXPECT_EQ(sent.session_id, agent);
    EXPECT_EQ(sent.engine, "claude");
    // One at a time: each after the agent's one-second turn for the one before.
    if (previous) {
      // The agent is busy for one second after each message. If the first is sent at 5000 ms, the
      // second cannot be marked sent before 6000 ms; a smaller gap would mean it was typed into a
      // running turn. The first message has no predecessor, so previous is still 0 and the check
      // is skipped.
      EXPECT_GE(*sent.sent_ms - previous, 1000);
    }
    previous = *sent.sent_ms;
  }
  // The last turn may still be running when the third text is logged, so the hold note can linger
  // until a later pass finds nothing left to explain.
  ASSERT_TRUE(drive_until([&] { return !note("pane-1").has_value(); }, 5s));
}

TEST_F(DriverTest, InterruptPressesEscOnceWhileTheAgentWorks) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}, {"FAKE_AGENT_KEY_LOG", keys}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  // The agent's hooks say it works although its prompt shows: the driver must stop it first.
  const auto terminal = terminals::terminal_get(*state().terminals, agent).value();
  // Replaces the whole hook record under meta_lock, which guards the terminal's metadata. The
  // screen is left alone, so the test can make the hook and the screen disagree.
  const auto set_hook = [&](terminals::HookActivity activity) {
    auto hook = terminals::new_hook_state(terminals::wall_ms());
    hook.state = activity;
    std::lock_guard lock(terminal->meta_lock);
    terminal->meta.hook = terminals::hook_state_json(hook);
  };
  set_hook(terminals::HookActivity::Working);
  bind("pane-1", agent);
  const auto id = queue("pane-1", "stop and do this instead", true);

  // The hook keeps saying Working after the Esc, so each of these passes meets the same reason to
  // interrupt. The driver has to remember that it already pressed the key.
  for (int pass = 0; pass < 8; ++pass) {
    composer_step(state(), timings);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(note("pane-1"), "interrupting the current work (Esc sent)");
  ASSERT_TRUE(wait_until([&] { return !lines_of(keys).empty(); }));
  // Leaves time for a second Esc to show up in the log before counting; the wait above ends at the
  // first line.
  std::this_thread::sleep_for(200ms);
  // The screen part reads "prompt" although the driver treated the agent as working, which shows
  // that the hook's word outweighed the screen.
  EXPECT_EQ(lines_of(keys), (std::vector<std::string>{"esc prompt"}));
  EXPECT_EQ(message(id).state, "pending");

  // The Esc alone does not release the message: it stays pending until the hook stops reporting
  // work.
  set_hook(terminals::HookActivity::Ready);
  ASSERT_TRUE(drive_until([&] { return message(id).state == "sent"; }));
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 1; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"stop and do this instead"}));
  EXPECT_EQ(lines_of(keys).size(), 1u);
  // The memory of the interrupt must go once the message is delivered. The set is shared state, so
  // it is read under its own lock.
  std::lock_guard lock(state().composer.interrupted_lock);
  EXPECT_TRUE(state().composer.interrupted.empty());
}

TEST_F(DriverTest, InterruptOfABusyScreenStopsTheTurnThenTypes) {
  const auto agent = spawn_agent(
      "claude", {{"FAKE_AGENT_SCREEN", "busy"}, {"FAKE_AGENT_INPUT_LOG", log}, {"FAKE_AGENT_KEY_LOG", keys}});
  ASSERT_TRUE(wait_screen(agent, "busy"));
  bind("pane-1", agent);
  const auto id = queue("pane-1", "new direction", true);
  // No hook is set here, so the busy screen is the sign of work. One pass sends the Esc, the agent
  // falls back to its prompt, and a later pass types the message once the quiet times have passed.
  ASSERT_TRUE(drive_until([&] { return message(id).state == "sent"; }));
  EXPECT_EQ(lines_of(keys), (std::vector<std::string>{"esc busy"}));
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 1; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"new direction"}));
}

// Claude Code gives an interrupted message back in its input line. The message queued to interrupt it
// then meets a draft: the driver clears that once and types its own, rather than holding the queue
// until someone clears the line by hand, and never appends to the draft.
TEST_F(DriverTest, InterruptClearsTheDraftTheStoppedTurnLeftOnce) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_BUSY_SECONDS", "30"}, {"FAKE_AGENT_INPUT_LOG", log}, {"FAKE_AGENT_KEY_LOG", keys}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  // The carriage return submits this as an ordinary message typed by the user, so the stopped turn
  // has a text to put back into the input line.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "the first task\r").has_value());
  ASSERT_TRUE(wait_screen(agent, "busy"));
  bind("pane-1", agent);
  const auto id = queue("pane-1", "do this instead", true);
  ASSERT_TRUE(drive_until([&] { return message(id).state == "sent"; }));
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 2; }));
  // Two separate entries show that the returned text was cleared first; appending would have
  // logged both texts joined in the second entry.
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"the first task", "do this instead"}));
  // The turn would last 30 seconds by itself, so the Esc is what ended it. Clearing the draft adds
  // no further Esc to the log.
  EXPECT_EQ(lines_of(keys), (std::vector<std::string>{"esc busy"}));
}

TEST_F(DriverTest, PausedQueueKeepsItsMessagesUntilResumed) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  bind("pane-1", agent);
  ASSERT_TRUE(composer_set_paused(*state().db->lock(), "pane-1", true).has_value());
  // A paused queue without messages has nothing to explain.
  composer_step(state(), timings);
  EXPECT_FALSE(note("pane-1").has_value());

  const auto a = queue("pane-1", "a");
  const auto b = queue("pane-1", "b");
  // Ten pauses of 50 ms make at least 500 ms, longer than the 400 ms and 300 ms quiet times in
  // fast_timings, so by the end the pause is what holds the queue and not a quiet time.
  for (int pass = 0; pass < 10; ++pass) {
    composer_step(state(), timings);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(note("pane-1"), "queue paused");
  EXPECT_TRUE(submitted(log).empty());

  ASSERT_TRUE(composer_set_paused(*state().db->lock(), "pane-1", false).has_value());
  // Waiting for b is enough, since a stands ahead of it in the queue and has to be finished first.
  ASSERT_TRUE(drive_until([&] { return message(b).state == "sent"; }));
  EXPECT_EQ(message(a).state, "sent");
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 2; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DriverTest, MessageCaughtMidDeliveryIsFailedAndItsQueuePausedAfterRestart) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  const auto cut = queue("pane-1", "was being typed");
  const auto next = queue("pane-1", "waits behind it");
  // Claiming without typing leaves the row as it would be if the process had ended in the middle
  // of a delivery. The target is not bound yet and no pass has run, so the driver has not touched
  // it.
  ASSERT_TRUE(composer_claim_head(*state().db->lock(), cut, agent, std::string("claude")).value().has_value());

  // The next start repairs the rows before anything else runs.
  ASSERT_TRUE(composer_repair_after_crash(*state().db->lock()).has_value());
  bind("pane-1", agent);
  for (int pass = 0; pass < 10; ++pass) {
    composer_step(state(), timings);
    std::this_thread::sleep_for(50ms);
  }
  // The driver cannot know how much of the text reached the agent, so the repair fails the row
  // instead of returning it to pending, where it could be sent twice. Pausing the queue keeps the
  // next message back until someone has looked.
  EXPECT_EQ(message(cut).state, "failed");
  EXPECT_EQ(message(cut).last_error, std::string(kStoppedWhileTyping));
  EXPECT_EQ(note("pane-1"), "queue paused");
  EXPECT_TRUE(submitted(log).empty());

  ASSERT_TRUE(composer_set_paused(*state().db->lock(), "pane-1", false).has_value());
  ASSERT_TRUE(drive_until([&] { return message(next).state == "sent"; }));
  // The cut message is never typed again.
  ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= 1; }));
  EXPECT_EQ(submitted(log), (std::vector<std::string>{"waits behind it"}));
  EXPECT_EQ(message(cut).state, "failed");
}

TEST_F(DriverTest, RefusedTwiceIsRetriedThenGivenUp) {
  // Without bracketed paste a two-line message is refused before anything is written.
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_BRACKETED", "0"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  bind("pane-1", agent);
  const auto id = queue("pane-1", "line one\nline two");
  const std::string refusal =
      "the agent has not enabled bracketed paste, so a multi-line message would be submitted line by line";

  // Records a note only when it differs from the last one, so repeated passes with the same text
  // count once. The predicate runs after every pass, so it sees the note that pass left.
  std::vector<std::string> notes;
  ASSERT_TRUE(drive_until([&] {
    if (auto current = note("pane-1"); current && (notes.empty() || notes.back() != *current))
      notes.push_back(*current);
    return message(id).state == "failed";
  }));
  const auto failed = message(id);
  // The first two refusals put the message back for another try and the third ends it, which is
  // why the "trying again" note is counted twice below and not three times.
  EXPECT_EQ(failed.attempts, 3u);
  EXPECT_EQ(failed.last_error, refusal + " (gave up after 3 attempts)");
  // The reason is dressed differently in each place: the row's last_error gets the number of
  // attempts as a suffix, the pane's note gets a prefix and no count.
  EXPECT_EQ(note("pane-1"), "a message failed: " + refusal);
  // Each retry waited its pause, counted down in whole seconds.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "not typed, trying again: " + refusal), 2);
  // The pause is 600 ms here, and the countdown shows it as 1 s, not 0 s.
  EXPECT_NE(std::find(notes.begin(), notes.end(), "trying again in 1 s: " + refusal), notes.end());
  EXPECT_TRUE(submitted(log).empty());
}

TEST_F(DriverTest, UnreadyAgentsAndTerminalsGiveTheirNotes) {
  const auto dialog = spawn_agent("claude", {{"FAKE_AGENT_SCREEN", "dialog"}});
  const auto plain = spawn_agent("claude", {{"FAKE_AGENT_SCREEN", "plain"}});
  // An empty engine name starts the same program but leaves the agent flag and agent id unset, so
  // the driver has no screen signatures to compare with.
  const auto shell = spawn_agent("", {});
  const auto ended = spawn_agent("claude", {});
  const auto typed = spawn_agent("claude", {});
  ASSERT_TRUE(wait_screen(dialog, "dialog"));
  ASSERT_TRUE(wait_drawn(plain));
  ASSERT_TRUE(wait_screen(plain, "unknown"));
  ASSERT_TRUE(wait_screen(typed, "prompt"));
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, typed, "half a thought").has_value());
  ASSERT_TRUE(wait_screen(typed, "draft"));
  ASSERT_TRUE(wait_screen(ended, "prompt"));
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, ended, "exit:0\r").has_value());
  // The exit is handled in the agent's process, so the pane counts as ended only once the terminal
  // table reports it as no longer running.
  ASSERT_TRUE(wait_until(
      [&] { return !terminals::terminal_info(*terminals::terminal_get(*state().terminals, ended).value()).running; }));
  // No terminal has the id 4242, yet binding to it succeeds; the missing session first shows in
  // the note that the driver pass leaves.
  const std::vector<std::pair<std::string, std::uint32_t>> panes = {
      {"dialog", dialog}, {"plain", plain}, {"shell", shell}, {"ended", ended}, {"typed", typed}, {"gone", 4242}};
  for (const auto& [target, id] : panes) {
    bind(target, id);
    queue(target, "hello");
  }
  // The user's typing must also have gone quiet before the draft counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(timings.user_quiet_ms));
  // A single pass visits all six targets, and a hold or lookup error on one does not keep the
  // others from getting their own note. Nothing was claimed, so the result is empty.
  EXPECT_TRUE(composer_step(state(), timings).empty());
  EXPECT_EQ(note("dialog"),
            "the agent is asking something; answer it in the terminal (dialog: \"do you want to\" on "
            "screen)");
  EXPECT_EQ(note("plain"),
            "ZOLT cannot see the agent's input prompt (input prompt not recognised); send messages yourself");
  EXPECT_EQ(note("shell"),
            "ZOLT cannot see the agent's input prompt (no screen signatures for this engine); send messages yourself");
  EXPECT_EQ(note("ended"), "the agent is not running");
  EXPECT_EQ(note("typed"), "the input line already holds \"half a thought\"; send or clear it in the terminal first");
  EXPECT_EQ(note("gone"), "terminal: no terminal session 4242");
}

TEST_F(DriverTest, UserTypingHoldsDeliveryUntilQuiet) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  bind("pane-1", agent);
  // A key typed and erased again: the prompt is empty but the user was just there.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "x\x7f").has_value());
  const auto id = queue("pane-1", "later");
  // This pass has to follow the typing closely: after 400 ms without a key the user would count as
  // quiet and the message could go out at once.
  composer_step(state(), timings);
  EXPECT_EQ(note("pane-1"), "waiting until you stop typing in the terminal");
  EXPECT_EQ(message(id).state, "pending");
  // Nobody types any more, so repeated passes deliver the message once the quiet time is over.
  ASSERT_TRUE(drive_until([&] { return message(id).state == "sent"; }));
}

TEST_F(DriverTest, ClaimedMessagesAreAnnouncedOncePerTarget) {
  std::vector<std::string> events;
  std::mutex events_lock;
  // The callback refers to local variables, so the previous emitter is put back before this test
  // returns; a later event would otherwise reach destroyed objects.
  const auto previous = platform::set_event_emitter([&](std::string_view name, const Json& payload) {
    std::lock_guard lock(events_lock);
    events.push_back(std::string(name) + ":" + payload.get<std::string>());
  });
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  // Lets the agent's quiet time run out beforehand, because the test makes one pass and that pass
  // has to deliver.
  std::this_thread::sleep_for(std::chrono::milliseconds(timings.agent_quiet_ms));
  bind("pane-1", agent);
  const auto id = queue("pane-1", "announce me");
  // This calls composer_driver_pass where the other tests call composer_step, because the
  // announcement is what is being checked. One claimed message must give exactly one event
  // carrying its target.
  composer_driver_pass(state(), timings);
  platform::set_event_emitter(previous);
  EXPECT_EQ(message(id).state, "sent");
  std::lock_guard lock(events_lock);
  EXPECT_EQ(events, (std::vector<std::string>{"composer-changed:pane-1"}));
}

TEST_F(DriverTest, TwentyBoundPanesEachGetTheirOwnMessages) {
  constexpr int kPanes = 20;
  std::vector<std::string> logs;
  for (int pane = 0; pane < kPanes; ++pane) {
    // A log per pane makes a message typed into the wrong terminal visible as an extra or missing
    // line.
    logs.push_back(harness.data / ("input-" + std::to_string(pane) + ".jsonl"));
    // Even panes run claude and odd ones codex, for both the engine name and the program, so one
    // driver serves two kinds of screen at the same time. Pane 3, for example, is codex.
    const auto agent = spawn_agent(pane % 2 ? "codex" : "claude", {{"FAKE_AGENT_INPUT_LOG", logs.back()}},
                                   pane % 2 ? "codex" : "claude");
    bind("pane-" + std::to_string(pane), agent);
  }
  for (int pane = 0; pane < kPanes; ++pane) {
    queue("pane-" + std::to_string(pane), "one for " + std::to_string(pane));
    queue("pane-" + std::to_string(pane), "two for " + std::to_string(pane));
  }
  ASSERT_TRUE(drive_until(
      [&] {
        for (const auto& file : logs) {
          // A log that does not exist yet reads as empty text and gives zero messages, so a slow
          // agent just keeps the loop going.
          if (submitted(file).size() < 2) return false;
        }
        return true;
      },
      120s));
  for (int pane = 0; pane < kPanes; ++pane) {
    EXPECT_EQ(submitted(logs[pane]),
              (std::vector<std::string>{"one for " + std::to_string(pane), "two for " + std::to_string(pane)}));
    EXPECT_TRUE(composer_pending_list(*state().db->lock(), "pane-" + std::to_string(pane)).value().empty());
  }
}

}  // namespace
}  // namespace zolt::composer::test
