/*
 * Checks what can be read back from a screen after terminal output: its text, its cursor, its
 * modes and the replay that rebuilds it. Most tests pass output through show into a ScreenModel
 * and then read it with screen_lines or screen_rows, while the mode test feeds a DecModeTracker
 * directly. The replay test needs both a history and a model that has seen the same output, since
 * the text comes from the one and the modes from the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminals/attach.h"
#include "terminals/output_text.h"
#include "terminals/screen_model.h"
#include "terminals/screen_text.h"

namespace zolt::terminals {
namespace {

// Feeds output the way the forwarder does.
void show(ScreenModel& screen, const std::string& output) {
  // The rewriter lives for one call only, so a sequence must not be split between two calls.
  ScreenRewriter rewriter;
  screen.feed(rewriter.rewrite(output));
}

TEST(ScreenText, KeepsColumnsWideCharactersAndFaintText) {
  ScreenModel screen(4, 20);
  // Column 5 in the sequence counts from 1, hence four spaces before abc. On the third line the
  // faint ghost is in lines but not in plain_lines, and the cursor, counted from 0, stands at row
  // 2, column 7.
  show(screen, "\x1b[5Gabc\r\n\xE4\xB8\xAD" "x\r\n> \x1b[2mghost\x1b[22m");
  const ScreenText text = screen_lines(screen);
  ASSERT_EQ(text.lines.size(), 4u);
  EXPECT_EQ(text.lines[0], "    abc");
  EXPECT_EQ(text.lines[1], "\xE4\xB8\xAD" "x");
  EXPECT_EQ(text.lines[2], "> ghost");
  EXPECT_EQ(text.plain_lines[2], ">");
  EXPECT_EQ(text.lines[3], "");
  ASSERT_TRUE(text.cursor.has_value());
  EXPECT_EQ(*text.cursor, std::make_pair(std::uint16_t{2}, std::uint16_t{7}));

  const auto rows = screen_rows(screen);
  EXPECT_EQ(rows[0], "    abc");
  EXPECT_EQ(rows[1], "\xE4\xB8\xAD" "x");
}

// The two written spaces are kept by screen_rows and trimmed by screen_lines; the six cells never
// written appear in neither.
TEST(ScreenText, RowsKeepWrittenSpacesButNotEmptyCells) {
  ScreenModel screen(2, 10);
  show(screen, "ab  ");
  EXPECT_EQ(screen_rows(screen)[0], "ab  ");
  EXPECT_EQ(screen_lines(screen).lines[0], "ab");
}

TEST(ScreenText, ReadsTheAlternateScreenAndHidesTheCursor) {
  ScreenModel screen(3, 10);
  show(screen, "main\x1b[?1049h\x1b[Heditor\x1b[?25l");
  EXPECT_TRUE(screen.alternate_screen());
  ScreenText text = screen_lines(screen);
  EXPECT_EQ(text.lines[0], "editor");
  EXPECT_FALSE(text.cursor.has_value());
  show(screen, "\x1b[?1049l\x1b[?25h");
  text = screen_lines(screen);
  EXPECT_EQ(text.lines[0], "main");
  EXPECT_TRUE(text.cursor.has_value());
}

TEST(DecModes, FollowsEachModeAlsoWhenASequenceIsCut) {
  DecModeTracker tracker;
  // The first piece ends inside the sequence for mode 2004, so the tracker has to keep "20" until
  // "04h" arrives. The next sequence then sets two modes at once.
  tracker.feed("\x1b=\x1b[?1h\x1b[?20");
  tracker.feed("04h\x1b[?1000;1006h");
  DecModes expected{true, true, true, MouseMode::PressRelease, MouseEncoding::Sgr};
  EXPECT_EQ(tracker.modes(), expected);
  tracker.feed("\x1b[?9h");
  EXPECT_EQ(tracker.modes().mouse, MouseMode::Press);
  tracker.feed("\x1b[?1003h\x1b[?1005h");
  EXPECT_EQ(tracker.modes().mouse, MouseMode::AnyMotion);
  EXPECT_EQ(tracker.modes().mouse_encoding, MouseEncoding::Utf8);
  tracker.feed("\x1b[?1002h");
  EXPECT_EQ(tracker.modes().mouse, MouseMode::ButtonMotion);
  tracker.feed("\x1b[?1002l\x1b[?1005l\x1b>\x1b[?1l\x1b[?2004l");
  EXPECT_EQ(tracker.modes(), DecModes{});
  // The letter c is a literal of its own because it would otherwise be read as a hex digit of the
  // escape. ESC c is the full reset, which clears the modes set just before it.
  tracker.feed("\x1b[?66h\x1b[?2004h\x1b" "c");
  EXPECT_EQ(tracker.modes(), DecModes{});
}

TEST(Replay, IsTheHistoryUntilTrimmedThenAddsTheModes) {
  ScreenModel screen(5, 20);
  TerminalOutput output;
  output.history.append("\x1b[?1049hhello");
  show(screen, output.history.text() + "\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b=\x1b[?25l");
  // The modes fed to the screen are not in the history, yet the replay leaves them out as long as
  // nothing was trimmed.
  EXPECT_EQ(terminal_replay(output, screen), output.history.text());

  output.trimmed = true;
  EXPECT_EQ(terminal_replay(output, screen),
            "\x1b[0m\x1b[?1049hhello\x1b=\x1b[?1l\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b[?25l");
  // The switch to the alternate screen was cut away: the replay adds it.
  output.history = OutputHistory();
  output.history.append("hello");
  // The first 12 characters are the 4 of the style reset and the 8 of the switch to the alternate
  // screen, which has to come before the text.
  EXPECT_EQ(terminal_replay(output, screen).substr(0, 12), "\x1b[0m\x1b[?1049h");
}

}  // namespace
}  // namespace zolt::terminals
