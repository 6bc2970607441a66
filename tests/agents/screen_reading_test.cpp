/*
 * Checks how rows of terminal text are turned into a verdict on an agent's screen: unknown, empty
 * prompt, typed input, working or dialog. The table runs rows through screen_of and
 * classify_agent_screen and compares both the class and the exact reason. The later tests go
 * straight to the smaller functions that find the input line, extract its text, join rows,
 * recognise a rule row and shorten text, so a failure there narrows down where a wrong verdict
 * begins. Row ranges are half-open: `first` is the glyph row and `end` is one past the last row.
 */
#include "agents/screen_reading.h"

#include <gtest/gtest.h>

#include "screen_text_builder.h"

namespace zolt::agents {
namespace {

using test::rule;
using test::screen_of;
using Rows = std::vector<std::string>;
using Kind = InputLocation::Kind;

// One row of the table. `name` becomes the suffix of the generated test's name, so it has to be
// unique and may hold only letters, digits and underscores, as GoogleTest requires.
struct ClassifyCase {
  const char* name;
  std::string engine;
  Rows rows;
  AgentScreenClass expected;
  // Compared as a whole string, so a change of wording in the classifier needs the same change
  // here.
  std::string reason;
};

class ClassifyTable : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTable, ClassAndReason) {
  const auto& c = GetParam();
  // No cursor is passed, so the whole table runs with a hidden cursor; what the cursor position
  // changes is covered by the InputLineText test.
  const ScreenReading reading = classify_agent_screen(c.engine, screen_of(c.rows));
  // The names are compared instead of the enum values so that a failure prints readable words.
  EXPECT_EQ(agent_screen_class_name(reading.screen_class), agent_screen_class_name(c.expected));
  EXPECT_EQ(reading.reason, c.reason);
}

// The prompt sits in row 2 between the rules in rows 1 and 3. FindInputLine below checks these
// positions, so adding a row above the prompt breaks that test too.
const Rows kClaudeTyped = {"some output", rule(), "\u276f fix the tests", rule(), "  ? for shortcuts"};
const Rows kClaudeEmpty = {"some output", rule(), "\u276f", rule()};

// Several rules show only when cases are compared. A working marker beats an input line, even one
// holding text, and a dialog marker beats a working marker. Markers match in any letter case: "ESC
// to interrupt" is reported as "esc to interrupt". rule(19) is one character short of a rule, so
// no box is seen and the "❯ 1. Yes" row under it is read as a menu. In long_text_is_cut the runs
// of blanks shrink to one space; "one" to "eight" then take 39 characters, the space after them is
// the 40th, and "…" replaces the rest.
INSTANTIATE_TEST_SUITE_P(
    Screens, ClassifyTable,
    ::testing::Values(
        ClassifyCase{"gemini_has_no_signatures", "gemini", kClaudeTyped, AgentScreenClass::Unknown,
                     "no screen signatures for this engine"},
        ClassifyCase{"shell_has_no_signatures",
                     "shell",
                     {"Do you want to proceed? (y/n)"},
                     AgentScreenClass::Unknown,
                     "no screen signatures for this engine"},
        ClassifyCase{"claude_typed", "claude", kClaudeTyped, AgentScreenClass::Typed,
                     "the input line already holds \"fix the tests\""},
        ClassifyCase{"claude_empty_box", "claude", kClaudeEmpty, AgentScreenClass::Prompt, "input prompt on screen"},
        ClassifyCase{"claude_box_while_working",
                     "claude",
                     {"\u2736 Thinking\u2026 (3s \u00b7 ESC to interrupt)", rule(), "\u276f fix the tests", rule()},
                     AgentScreenClass::Busy,
                     "working: \"esc to interrupt\" on screen"},
        ClassifyCase{"claude_menu_row",
                     "claude",
                     {"Do you want to make this edit?", "\u276f 1. Yes", "  2. No", "Esc to cancel"},
                     AgentScreenClass::Dialog,
                     "dialog: \"\u276f 1. Yes\" is selected"},
        ClassifyCase{"claude_menu_on_top_row",
                     "claude",
                     {"  \u276f 2. Always allow", "  3. No"},
                     AgentScreenClass::Dialog,
                     "dialog: \"\u276f 2. Always allow\" is selected"},
        ClassifyCase{"claude_box_without_closing_rule",
                     "claude",
                     {rule(), "\u276f hello"},
                     AgentScreenClass::Typed,
                     "the input line already holds \"hello\""},
        ClassifyCase{"claude_multi_row_box",
                     "claude",
                     {rule(), "\u276f first line", "  second   line", rule()},
                     AgentScreenClass::Typed,
                     "the input line already holds \"first line second line\""},
        ClassifyCase{"claude_short_rule_is_not_a_box",
                     "claude",
                     {rule(19), "\u276f 1. Yes"},
                     AgentScreenClass::Dialog,
                     "dialog: \"\u276f 1. Yes\" is selected"},
        ClassifyCase{"codex_selection_with_numbered_row_near",
                     "codex",
                     {"Allow command?", "  1. Once", "", "", "\u203a 2. Always", "  3. Never"},
                     AgentScreenClass::Dialog,
                     "dialog: \"\u203a 2. Always\" is selected"},
        // Without a numbered row within six rows the "›" row is no menu: it reads as an input line, or,
        // with more than four rows of output under it, as old output, and the markers decide.
        ClassifyCase{"codex_numbered_row_too_far_is_input",
                     "codex",
                     {"  1. Once", "a", "b", "c", "d", "e", "f", "\u203a 2. Always"},
                     AgentScreenClass::Typed,
                     "the input line already holds \"2. Always\""},
        ClassifyCase{"codex_numbered_row_too_far_leaves_markers",
                     "codex",
                     {"  1. Once", "a", "b", "c", "d", "e", "f", "\u203a 2. Always", "Press enter to confirm", "g", "h",
                      "i", "j"},
                     AgentScreenClass::Dialog,
                     "dialog: \"enter to confirm\" on screen"},
        ClassifyCase{"codex_empty_prompt",
                     "codex",
                     {"output", "", "\u203a", "", "  \u23ce send"},
                     AgentScreenClass::Prompt,
                     "input prompt on screen"},
        ClassifyCase{"codex_typed_over_rows",
                     "codex",
                     {"\u203a run the", "  linter", "", "  \u23ce send"},
                     AgentScreenClass::Typed,
                     "the input line already holds \"run the linter\""},
        ClassifyCase{"codex_working",
                     "codex",
                     {"\u2022 Working (4s \u2022 esc to interrupt)", "", "\u203a", ""},
                     AgentScreenClass::Busy,
                     "working: \"esc to interrupt\" on screen"},
        ClassifyCase{"codex_old_prompt_under_five_rows",
                     "codex",
                     {"\u203a old", "a", "b", "c", "d", "e"},
                     AgentScreenClass::Unknown,
                     "input prompt not recognised"},
        ClassifyCase{"codex_prompt_under_four_rows",
                     "codex",
                     {"\u203a old", "a", "b", "c", "d"},
                     AgentScreenClass::Typed,
                     "the input line already holds \"old\""},
        ClassifyCase{"codex_glyph_without_space_is_not_input",
                     "codex",
                     {"\u203aword"},
                     AgentScreenClass::Unknown,
                     "input prompt not recognised"},
        ClassifyCase{"question_without_glyph",
                     "claude",
                     {"Do you want to proceed?"},
                     AgentScreenClass::Dialog,
                     "dialog: \"do you want to\" on screen"},
        ClassifyCase{"marker_order_decides",
                     "codex",
                     {"Allow command `ls`?", "Esc to cancel"},
                     AgentScreenClass::Dialog,
                     "dialog: \"esc to cancel\" on screen"},
        ClassifyCase{"working_without_prompt",
                     "claude",
                     {"Reading files\u2026 (esc to interrupt)"},
                     AgentScreenClass::Busy,
                     "working: \"esc to interrupt\" on screen"},
        ClassifyCase{"dialog_marker_wins_over_working",
                     "claude",
                     {"(esc to interrupt)", "Approve this plan?"},
                     AgentScreenClass::Dialog,
                     "dialog: \"approve\" on screen"},
        ClassifyCase{"empty_claude_screen", "claude", {}, AgentScreenClass::Unknown, "input prompt not recognised"},
        ClassifyCase{"empty_codex_screen", "codex", {"", ""}, AgentScreenClass::Unknown, "input prompt not recognised"},
        ClassifyCase{"long_text_is_cut",
                     "claude",
                     {rule(), "\u276f one two   three\tfour five six seven eight nine ten eleven", rule()},
                     AgentScreenClass::Typed,
                     "the input line already holds \"one two three four five six seven eight \u2026\""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FindInputLine, Locations) {
  EXPECT_EQ(find_input_line("claude", kClaudeTyped).kind, Kind::Input);
  EXPECT_EQ(find_input_line("claude", kClaudeTyped).first, 2u);
  // The closing rule in row 3 is where the range stops, so it is not part of the input.
  EXPECT_EQ(find_input_line("claude", kClaudeTyped).end, 3u);
  // The numbered row directly above turns the glyph row into a menu selection; without such a row
  // nearby the same text would be read as input.
  const auto selection = find_input_line("codex", {"  1. Once", "\u203a 2. Always"});
  EXPECT_EQ(selection.kind, Kind::Selection);
  EXPECT_EQ(selection.first, 1u);
  // No blank row or footer follows the text, so the range runs to the bottom and `end` equals the
  // row count, 3.
  const auto to_bottom = find_input_line("codex", {"x", "\u203a a", "  b"});
  EXPECT_EQ(to_bottom.kind, Kind::Input);
  EXPECT_EQ(to_bottom.end, 3u);
  // The engine alone decides this: the same rows give Input for claude. Unsupported is kept apart
  // from Absent, which means that a supported engine's screen shows no input line.
  EXPECT_EQ(find_input_line("opencode", kClaudeTyped).kind, Kind::Unsupported);
  // The search takes the lowest glyph row and does not go on upward.
  EXPECT_EQ(find_input_line("codex", {"\u203a real", "", "\u203aold"}).kind, Kind::Absent);
}

// A suggestion shown in the box looks just like typed text, so the cursor position has to tell
// them apart. Reading a suggestion as typed would report a free prompt as occupied.
TEST(InputLineText, SuggestionWithCursorAtTypingStartReadsEmpty) {
  // Cursor pairs are row, then column, both counted from zero. The glyph is in column 0 and a
  // space in column 1, so typing starts in column 2, while the closing quote is in column 22.
  const Rows rows = {rule(), "\u276f Try \"fix lint errors\"", rule()};
  // Cursor right after "❯ ": nothing typed yet.
  EXPECT_EQ(classify_agent_screen("claude", screen_of(rows, std::pair{1, 2})).screen_class, AgentScreenClass::Prompt);
  // Cursor after the text: the user typed it.
  EXPECT_EQ(classify_agent_screen("claude", screen_of(rows, std::pair{1, 24})).screen_class, AgentScreenClass::Typed);
  // Hidden cursor: read as typed.
  EXPECT_EQ(classify_agent_screen("claude", screen_of(rows)).screen_class, AgentScreenClass::Typed);
  // Indented prompt: typing starts two columns after the indent.
  const Rows indented = {rule(), "  \u276f Try \"x\"", rule()};
  // The glyph is in column 2 here, which puts the typing start in column 4. The last two arguments
  // are the row range, first 1 and end 2.
  EXPECT_EQ(input_line_text("claude", screen_of(indented, std::pair{1, 4}), 1, 2), "");
  // The same text over two rows is typed text.
  const Rows two_rows = {rule(), "\u276f Try \"fix lint", "  errors\"", rule()};
  // The cursor is at the typing start, as in the first case, so only the second row of text makes
  // the difference.
  EXPECT_EQ(classify_agent_screen("claude", screen_of(two_rows, std::pair{1, 2})).screen_class,
            AgentScreenClass::Typed);
  // Codex has no suggestion rule.
  EXPECT_EQ(input_line_text("codex", screen_of({"\u203a Try \"x\""}, std::pair{0, 2}), 0, 1), "Try \"x\"");
}

TEST(JoinScreenLines, FaintTextIsLeftOut) {
  auto screen = screen_of({rule(), "\u276f Ask anything", rule()});
  // Blanks the text in `plain_lines` only, the way faint text shows up: `lines` still holds "Ask
  // anything" while the plain copy has just the glyph.
  screen.plain_lines[1] = "\u276f             ";
  EXPECT_EQ(join_screen_lines(screen, 1, 2), "");
  // The cursor is hidden, so the cursor rule cannot be what empties the line. The result depends
  // on the text being taken from `plain_lines`; taken from `lines` it would be Typed.
  EXPECT_EQ(classify_agent_screen("claude", screen).screen_class, AgentScreenClass::Prompt);
  // Rows past the end of the screen add nothing.
  EXPECT_EQ(join_screen_lines(screen_of({"\u276f a"}), 0, 3), "a");
  // An empty first row drops one character.
  EXPECT_EQ(join_screen_lines(screen_of({"", "  b"}), 0, 2), "b");
  // Blanks around the glyph and at both ends of each row go, and the rows are joined with a
  // newline. screen_snippet later turns such a newline into a space, which fits the one-line
  // reasons in the table.
  EXPECT_EQ(join_screen_lines(screen_of({"   \u203a  x y ", "   z"}), 0, 2), "x y\nz");
}

// A rule needs at least 20 line characters, with nothing but blanks around them.
TEST(IsRuleLine, Cases) {
  EXPECT_TRUE(is_rule_line(rule(20)));
  EXPECT_TRUE(is_rule_line("  " + rule(25) + " "));
  std::string heavy;
  // Ten pairs make 20 characters, exactly the minimum, and show that light and heavy lines may be
  // mixed in one rule.
  for (int i = 0; i < 10; ++i) heavy += "\u2500\u2501";
  EXPECT_TRUE(is_rule_line(heavy));
  // Each "─" takes three bytes in UTF-8, so these 19 characters are 57 bytes; a limit counted in
  // bytes would wrongly let them through.
  EXPECT_FALSE(is_rule_line(rule(19)));
  EXPECT_FALSE(is_rule_line(rule(20) + "x"));
  // Long enough, but ASCII hyphens are not line-drawing characters.
  EXPECT_FALSE(is_rule_line(std::string(30, '-')));
  EXPECT_FALSE(is_rule_line(""));
}

// Runs of blanks, tabs and newlines become one space, the ends are trimmed, and at most 40
// characters are kept.
TEST(ScreenSnippet, Cases) {
  EXPECT_EQ(screen_snippet("  a \n\t b  "), "a b");
  EXPECT_EQ(screen_snippet(std::string(40, 'x')), std::string(40, 'x'));
  // The ellipsis is added after the 40 kept characters, so a shortened text is 41 characters long.
  EXPECT_EQ(screen_snippet(std::string(41, 'x')), std::string(40, 'x') + "\u2026");
  // Characters, not bytes, are counted.
  std::string wide;
  // "é" is two bytes, so the text is 82 bytes long. A cut at byte 40 would leave only 20 letters
  // instead of 40.
  for (int i = 0; i < 41; ++i) wide += "\u00e9";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "\u00e9";
  EXPECT_EQ(screen_snippet(wide), cut + "\u2026");
}

}  // namespace
}  // namespace zolt::agents
