// Rewrapping on resize: soft-wrapped rows stay one line and are laid out again for the new width, as
// the page's own terminal does, so that a pane reads the same drawn from the back end or by xterm.js.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminals/screen_model.h"
#include "terminals/screen_text.h"

namespace zolt::terminals {
namespace {

// The screen's lines with soft-wrapped rows joined, as a reader of the whole line sees them.
std::vector<std::string> joined_lines(const ScreenModel& model) {
  // Soft wrapping differs between widths, so two layouts of the same text can be compared only
  // once the wrapped rows are joined. The row texts come from screen_lines and the wrap marks from
  // the model itself.
  const ScreenText text = screen_lines(model);
  std::vector<std::string> lines;
  for (int row = 0; row < model.rows(); ++row) {
    std::string row_text = text.lines[static_cast<std::size_t>(row)];
    // Row 0 opens a line even when it is marked as continued, because there is no row above it on
    // the screen to join.
    if (row > 0 && model.row_continued(row) && !lines.empty()) {
      lines.back() += row_text;
    } else {
      lines.push_back(row_text);
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end are gone by now, so a 30-row screen compares equal to a 24-row one with
  // the same text.
  return lines;
}

// The letters run from a to z over and over, so a piece lost or moved by rewrapping changes the
// text, which a line of one repeated letter could hide.
std::string long_line(std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
  return line;
}

// With the prompt the long line is 202 characters: 3 rows at 80 columns, 6 at 37 and 9 at 23. It
// therefore fits in 24 rows at each width, and joined_lines sees all of it.
TEST(ScreenReflow, ALongLineSurvivesNarrowingAndWidening) {
  const std::string line = long_line(200);
  const std::string banner = "zolt fake agent 1.0 (flood-capable) in /tmp/zolt-repo-1234/checkout";
  for (const std::string& text : {line, banner}) {
    ScreenModel model(24, 80);
    model.feed("$ " + text + "\r\n$ ");
    const std::vector<std::string> before = joined_lines(model);
    ASSERT_EQ(before.front(), "$ " + text);
    // The sizes are applied to one model in turn, so each layout is built from the one before and
    // a loss at any step stays visible in the later ones.
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{24, 37}, {24, 23}, {24, 80}, {30, 120}}) {
      model.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
      EXPECT_EQ(joined_lines(model), before) << cols << " columns";
      // The cursor stays after the second prompt.
      EXPECT_EQ(model.cell(model.cursor_row(), model.cursor_col() - 2).text, "$") << cols << " columns";
    }
    // The joined lines would not show a break in the wrong place, so the first row is also checked
    // as it stands. The banner with its prompt is 69 characters and fills that row whole, without
    // wrapping.
    model.resize(24, 80);
    const ScreenText text_after = screen_lines(model);
    EXPECT_EQ(text_after.lines[0], ("$ " + text).substr(0, 80));
  }
}

// The 25 digits take 20 + 5 columns at width 20 and 10 + 10 + 5 at width 10, so rows 3 and 4
// continue row 2, while "short two" on row 1 starts a line of its own.
TEST(ScreenReflow, LinesEndedByALineFeedStayApartAndTypingGoesOnWhereItWas) {
  ScreenModel model(6, 20);
  model.feed("short one\r\nshort two\r\n0123456789012345678901234");
  model.resize(6, 10);
  const ScreenText narrow = screen_lines(model);
  EXPECT_EQ(narrow.lines[0], "short one");
  EXPECT_EQ(narrow.lines[1], "short two");
  EXPECT_EQ(narrow.lines[2], "0123456789");
  EXPECT_EQ(narrow.lines[3], "0123456789");
  EXPECT_EQ(narrow.lines[4], "01234");
  EXPECT_TRUE(model.row_continued(3));
  EXPECT_FALSE(model.row_continued(1));
  // The text goes in while the line is wrapped at 10 columns. At 40 columns the 25 digits and XY
  // must form one row of 27 characters with the cursor right behind them, at column 27.
  model.feed("XY");
  model.resize(6, 40);
  const ScreenText wide = screen_lines(model);
  EXPECT_EQ(wide.lines[2], "0123456789012345678901234XY");
  EXPECT_EQ(wide.lines[3], "");
  EXPECT_EQ(model.cursor_row(), 2);
  EXPECT_EQ(model.cursor_col(), 27);
}

// At 8 columns the three lines take two rows each and the prompt one: seven rows for a screen of
// four, so three are pushed above the top. Widening has to fetch them back.
TEST(ScreenReflow, RowsPushedAboveByNarrowingComeBackWhenWidened) {
  ScreenModel model(4, 20);
  model.feed("first line here\r\nsecond line here\r\nthird line here\r\n> ");
  model.resize(4, 8);
  EXPECT_EQ(screen_lines(model).lines[3], ">");
  model.resize(4, 20);
  const ScreenText text = screen_lines(model);
  EXPECT_EQ(text.lines[0], "first line here");
  EXPECT_EQ(text.lines[1], "second line here");
  EXPECT_EQ(text.lines[2], "third line here");
  EXPECT_EQ(text.lines[3], ">");
}

TEST(ScreenReflow, AWideCharacterIsNeverSplitAcrossRows) {
  ScreenModel model(4, 10);
  // The literal is split because f is a hex digit and would otherwise be read as part of the \xAD
  // escape.
  model.feed("abcde\xE4\xB8\xAD" "fgh");  // the wide character in columns 5 and 6
  // At 6 columns only one is left after abcde, too few for the wide character, so it moves down
  // whole. The column left empty must not turn into a space when the row is joined again.
  model.resize(4, 6);
  const ScreenText text = screen_lines(model);
  EXPECT_EQ(text.lines[0], "abcde");
  EXPECT_EQ(text.lines[1], "\xE4\xB8\xAD" "fgh");
  model.resize(4, 10);
  EXPECT_EQ(screen_lines(model).lines[0], "abcde\xE4\xB8\xAD" "fgh");
}

TEST(ScreenReflow, TheAlternateScreenIsCutNotRewrapped) {
  ScreenModel model(4, 10);
  model.feed("main text that wraps\x1b[?1049h\x1b[Halternate!");
  // This resize happens while the main screen is hidden. Its text must still come back in two rows
  // once the width is 10 again, whereas the alternate screen simply loses its last five columns.
  model.resize(4, 5);
  EXPECT_EQ(screen_lines(model).lines[0], "alter");
  model.feed("\x1b[?1049l");
  model.resize(4, 10);
  EXPECT_EQ(screen_lines(model).lines[0], "main text");
  EXPECT_EQ(screen_lines(model).lines[1], "that wraps");
}

}  // namespace
}  // namespace zolt::terminals
