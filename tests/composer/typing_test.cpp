// Typing into the fake agent in a real terminal: pasted, confirmed on screen, then Enter; or refused
// before a byte is written, or failed without Enter.
#include "composer/typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "composer/composer_fixture.h"
#include "terminals/screen_text.h"

namespace zolt::composer::test {
namespace {

struct TypingCase {
  const char* name;
  std::string engine;  // "" types without reading the screen
  std::vector<terminals::EnvChange> env;
  std::string text;
  PasteOutcome::Kind kind;
  std::string message;
  std::vector<std::string> submitted;  // what the agent got, in order
};

class Typing : public ComposerTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, TypesConfirmsAndSubmitsOrSaysWhyNot) {
  const auto& c = GetParam();
  const std::string log = harness.data / "input.jsonl";
  auto env = c.env;
  env.push_back({"FAKE_AGENT_INPUT_LOG", log});
  const std::string engine_id = c.engine.empty() ? "claude" : c.engine;
  const auto agent = spawn_agent(engine_id, env, engine_id);
  // The agent has drawn its first screen (keys sent before that are lost, as with real agents).
  ASSERT_TRUE(wait_until([&] {
    const auto lines = terminals::terminal_screen_lines(*state().terminals, agent);
    return lines && std::any_of(lines->lines.begin(), lines->lines.end(), [](const auto& l) { return !l.empty(); });
  }));
  std::this_thread::sleep_for(100ms);
  const std::optional<std::string> engine = c.engine.empty() ? std::nullopt : std::optional(c.engine);
  const auto outcome = paste_into_agent(*state().terminals, agent, engine, c.text);
  EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(c.kind)) << outcome.message;
  EXPECT_EQ(outcome.message, c.message);
  if (!c.submitted.empty()) {
    ASSERT_TRUE(wait_until([&] { return submitted(log).size() >= c.submitted.size(); }));
  }
  // A paste that was not submitted stays unsubmitted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(submitted(log), c.submitted);
}

using K = PasteOutcome::Kind;
const std::string kNoBracketed =
    "the agent has not enabled bracketed paste, so a multi-line message would be submitted line by line";

INSTANTIATE_TEST_SUITE_P(
    Cases, Typing,
    ::testing::Values(
        TypingCase{
            "multi_line_pasted_and_entered", "claude", {}, "fix it\nthen test", K::Entered, "", {"fix it\nthen test"}},
        TypingCase{"one_line_without_bracketed_paste_is_typed_raw",
                   "claude",
                   {{"FAKE_AGENT_BRACKETED", "0"}},
                   "just one line",
                   K::Entered,
                   "",
                   {"just one line"}},
        TypingCase{"two_lines_without_bracketed_paste_refused",
                   "claude",
                   {{"FAKE_AGENT_BRACKETED", "0"}},
                   "one\ntwo",
                   K::Refused,
                   kNoBracketed,
                   {}},
        TypingCase{"placeholder_with_the_right_count",
                   "claude",
                   {{"FAKE_AGENT_PASTE", "placeholder"}},
                   "a\nb\nc",
                   K::Entered,
                   "",
                   {"a\nb\nc"}},
        TypingCase{"codex_style_input_line", "codex", {}, "codex, please", K::Entered, "", {"codex, please"}},
        // The agent dropped the paste: its input line stays empty, and Enter there would report a message
        // as sent that the agent never got.
        TypingCase{"dropped_paste_fails_without_enter",
                   "claude",
                   {{"FAKE_AGENT_PASTE", "drop"}},
                   "lost",
                   K::Failed,
                   "the pasted text did not appear in the agent's input line; Enter was not pressed",
                   {}},
        TypingCase{"dialog_after_paste_fails_without_enter",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "dialog"}},
                   "hello",
                   K::Failed,
                   "the screen changed while typing (dialog: \"do you want to\" on screen); the text was pasted but "
                   "Enter was not pressed",
                   {}},
        TypingCase{
            "no_engine_presses_enter_blind", "", {{"FAKE_AGENT_SCREEN", "plain"}}, "blind", K::Entered, "", {"blind"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ComposerTest, OtherTextInTheInputLineIsNamedAndNotSubmitted) {
  const std::string log = harness.data / "input.jsonl";
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_PASTE", "drop"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "someone   typed this").has_value());
  ASSERT_TRUE(wait_screen(agent, "draft"));
  const auto outcome = paste_into_agent(*state().terminals, agent, std::string("claude"), "the message");
  EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(PasteOutcome::Kind::Failed));
  EXPECT_EQ(outcome.message,
            "the input line shows \"someone typed this\" instead of the message; Enter was not pressed");
  EXPECT_TRUE(submitted(log).empty());
}

// A paste that lands but never reads as the message is taken out of the input line again, so the
// pane is ready for the next message instead of holding this one; a draft of the user's stays.
TEST_F(ComposerTest, AFailedPasteLeavesTheInputLineAsItWasFound) {
  const std::string log = harness.data / "input.jsonl";
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_PASTE", "miscount"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  const auto outcome = paste_into_agent(*state().terminals, agent, std::string("claude"), "fix\nit");
  EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(PasteOutcome::Kind::Failed));
  EXPECT_EQ(outcome.message,
            "the input line shows \"[Pasted text #1 +2 lines]\" instead of the message; Enter was not pressed; what "
            "was typed has been cleared from the input line");
  const auto seen = agent_screen_state(*state().terminals, agent);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->screen.state, "prompt");  // the agent runs on, with an empty input line
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "next\r").has_value());
  ASSERT_TRUE(wait_until([&] { return !submitted(log).empty(); }));
  EXPECT_EQ(submitted(log), std::vector<std::string>{"next"});

  // With the user's own draft in the line, the failed paste leaves the line alone.
  ASSERT_TRUE(terminals::terminal_write_bytes(*state().terminals, agent, "my draft").has_value());
  ASSERT_TRUE(wait_screen(agent, "draft"));
  const auto over_draft = paste_into_agent(*state().terminals, agent, std::string("claude"), "a\nb");
  EXPECT_EQ(over_draft.message.find("cleared"), std::string::npos) << over_draft.message;
  EXPECT_EQ(agent_screen_state(*state().terminals, agent)->screen.state, "draft");
}

TEST_F(ComposerTest, UnknownTerminalIsRefusedBeforeWriting) {
  const auto outcome = paste_into_agent(*state().terminals, 777, std::string("claude"), "x");
  EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(PasteOutcome::Kind::Refused));
  EXPECT_EQ(outcome.message, "terminal: no terminal session 777");
}

}  // namespace
}  // namespace zolt::composer::test
