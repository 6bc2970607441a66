/*
 * Checks the two halves of confirming a paste: reading the agent's input area from a screen, and
 * deciding whether the text found there stands for what was pasted. The marker table covers
 * literal text, text cut short and placeholders that give a line count. The screen tests cover
 * where the input area ends for each engine, and keep an empty box apart from a screen with no
 * box. One case feeds the text read from a screen straight into the marker check.
 */
#include "agents/paste_check.h"

#include <gtest/gtest.h>

#include "screen_text_builder.h"

namespace zolt::agents {
namespace {

using test::rule;
using test::screen_of;

// The name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
struct MarkerCase {
  const char* name;
  std::string shown;
  std::string pasted;
  bool expected;
};

class MarkerTable : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTable, Check) {
  const auto& c = GetParam();
  EXPECT_EQ(pasted_marker_check(c.shown, c.pasted), c.expected);
}

// Without white space this is 51 characters. "Thequickbrownfox" is exactly the first 16 of them,
// the shortest piece of a long paste that the table accepts.
const std::string kLong = "The quick brown fox jumps over the lazy dog near the river bank";

// A placeholder counts line breaks, not lines: "+3 lines" fits "a\nb\nc\nd", which has three, and
// not "a\nb\nc", which has two. When no usable count can be read, the placeholder alone is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerTable,
    ::testing::Values(
        MarkerCase{"placeholder_count_matches", "[Pasted text #1 +3 lines]", "a\nb\nc\nd", true},
        MarkerCase{"placeholder_count_differs", "[Pasted text #1 +3 lines]", "a\nb\nc", false},
        MarkerCase{"placeholder_without_plus", "[Pasted text #1]", "a\nb", true},
        MarkerCase{"placeholder_without_digits", "[Pasted text +many lines]", "a\nb", true},
        MarkerCase{"placeholder_digits_not_lines", "[Pasted text +3 chars]", "a", true},
        MarkerCase{"placeholder_ignores_case", "[PASTED TEXT +3 LINES]", "a\nb\nc\nd", true},
        MarkerCase{"placeholder_ignores_case_wrong_count", "[PASTED TEXT +3 LINES]", "a\nb", false},
        MarkerCase{"placeholder_after_typed_text", "see [Pasted text #2 +1 line]", "x\ny", true},
        MarkerCase{"placeholder_count_too_large", "[Pasted text +99999999999999999999999 lines]", "a", true},
        MarkerCase{"plus_before_placeholder_is_not_read", "a+1 line [Pasted text #1 +2 lines]", "a\nb", false},
        MarkerCase{"literal", "hello world", "hello world", true},
        MarkerCase{"rewrapped", "hello\n  wor ld\nagain", "hello world again", true},
        MarkerCase{"end_of_long_paste", "over the lazy dog near the river bank", kLong, true},
        MarkerCase{"short_paste_whole", "hi", "hi", true},
        MarkerCase{"shown_holds_paste_and_more", "typed first: fix the build please", "fix the build", true},
        MarkerCase{"first_16_then_other_text", "The quick brown fox… (truncated)", kLong, true},
        MarkerCase{"only_15_shared", "Thequickbrownfo and something else", kLong, false},
        MarkerCase{"last_16_shared", "[…] dog near the river bank", kLong, true},
        MarkerCase{"too_short_run_in_middle", "jumps", kLong, false}, MarkerCase{"empty_input", "", "hello", false},
        MarkerCase{"white_space_input", " \n\u00a0\u3000", "hello", false},
        MarkerCase{"unrelated", "something else entirely", "hello world", false},
        MarkerCase{"unicode_white_space_ignored", "na\u2003me\u00a0x", "name x", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NonSpaceChars, DropsUnicodeWhiteSpace) {
  EXPECT_EQ(non_space_chars(" a\tb\u2028c\u3000\u00e9 "), U"abc\u00e9");
  EXPECT_EQ(non_space_chars(""), U"");
}

TEST(InputLineAfterPaste, ReadsTheInputArea) {
  // Claude Code's box: the area ends at the rule row.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({rule(), "\u276f first", "  second", rule(), "  footer"})),
            "first\nsecond");
  // An unindented row ends the area too.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({rule(), "\u276f first", "second", rule()})), "first");
  // A blank row inside the box ends it.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({rule(), "\u276f first", "", "  third", rule()})), "first");
  // Codex: indented rows continue the line up to a blank row.
  EXPECT_EQ(input_line_after_paste("codex", screen_of({"\u203a run", "  tests", "", "  \u23ce send"})), "run\ntests");
  // Without a blank row, the end of the screen closes the area.
  EXPECT_EQ(input_line_after_paste("codex", screen_of({"\u203a run", "  tests"})), "run\ntests");
  // The placeholder comes back as shown, and checks against the paste.
  const auto shown = input_line_after_paste("claude", screen_of({rule(), "\u276f [Pasted text #1 +2 lines]", rule()}));
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(pasted_marker_check(*shown, "a\nb\nc"));
  // An empty box answers the empty text; a suggestion under the cursor reads empty too.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({rule(), "\u276f", rule()})), "");
  // The cursor is at row 1, column 2, right on the first letter of the suggestion.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({rule(), "\u276f Try \"x\"", rule()}, std::pair{1, 2})), "");
}

// No value means that no input area was found, while an empty text means that one was found with
// nothing in it.
TEST(InputLineAfterPaste, NothingWithoutAnInputArea) {
  // The same arrow marks a menu choice here, and no rule row stands around it.
  EXPECT_EQ(input_line_after_paste("claude", screen_of({"Do you trust this folder?", "\u276f 1. Yes", "  2. No"})),
            std::nullopt);
  EXPECT_EQ(input_line_after_paste("claude", screen_of({"plain output"})), std::nullopt);
  EXPECT_EQ(input_line_after_paste("codex", screen_of({"  1. Yes", "\u203a 2. No"})), std::nullopt);
  // The drawing is the one accepted for claude, so the engine name alone decides.
  EXPECT_EQ(input_line_after_paste("gemini", screen_of({rule(), "\u276f typed", rule()})), std::nullopt);
  EXPECT_EQ(input_line_after_paste("shell", screen_of({})), std::nullopt);
}

}  // namespace
}  // namespace zolt::agents
