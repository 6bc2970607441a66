// The styled rows of a screen model as a view without an emulator draws them: runs of text and the
// styles they point at, for output fed through the same rewriting the pipeline does.
#include "terminals/screen_styled.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "terminals/output_text.h"

namespace zolt::terminals {
namespace {

// The styled screen of a 3x10 model after `output`.
Json styled_after(const std::string& output, std::uint16_t rows = 3, std::uint16_t cols = 10) {
  // Model and rewriter are new for each call, so no colour, mode or cursor position carries over
  // from one output to the next.
  ScreenModel model(rows, cols);
  ScreenRewriter rewriter;
  model.feed(rewriter.rewrite(output));
  // The JSON is built from the copy and not from the model, so the test covers both steps: copying
  // the screen and turning the copy into runs and styles.
  ScreenCopy copy;
  copy_screen(model, copy);
  return styled_screen_json(copy);
}

// The rows with each run's style index replaced by the style itself, so that expectations need not
// depend on the order styles are numbered in. Fails the test when an index points nowhere, when two
// styles are the same, or when two runs in a row share a style (they should have been one run).
Json resolved_rows(const Json& screen) {
  const Json& styles = screen.at("styles");
  // Styles are compared by their dumped text; insert reports false when the same text is already
  // in the set.
  std::set<std::string> distinct;
  for (const auto& style : styles) EXPECT_TRUE(distinct.insert(style.dump()).second) << "twice: " << style.dump();
  Json rows = Json::array();
  for (const auto& row : screen.at("rows")) {
    Json runs = Json::array();
    // No index equals -1, so the first run of a row passes the merge check. It starts afresh for
    // each row because a style may well go on from one row to the next.
    int previous = -1;
    for (const auto& run : row) {
      EXPECT_TRUE(run.is_array() && run.size() == 2 && run[0].is_string() && run[1].is_number_integer() &&
                  run[1].get<std::int64_t>() >= 0)
          << run.dump();
      const auto index = run[1].get<std::size_t>();
      EXPECT_LT(index, styles.size()) << run.dump();
      EXPECT_NE(static_cast<int>(index), previous) << "runs not merged in " << row.dump();
      previous = static_cast<int>(index);
      // A failed EXPECT does not stop the function, so an index beyond the table gives a null here
      // instead of a read past its end.
      runs.push_back(Json::array({run[0], index < styles.size() ? styles[index] : Json()}));
    }
    rows.push_back(std::move(runs));
  }
  return rows;
}

// The default style is an empty object, which is how plain text appears in the style table.
Json run(const std::string& text, Json style = Json::object()) {
  return Json::array({text, std::move(style)});
}

// Built element by element: a braced list of [string, x] pairs would make a JSON object.
Json line(std::initializer_list<Json> runs) {
  Json out = Json::array();
  for (const auto& each : runs) out.push_back(each);
  return out;
}

TEST(ScreenStyled, RowsAndStylesForEachKindOfOutput) {
  // Each case is one output and the whole screen expected from it, so text or colour that leaks
  // into another row fails the case too.
  struct Case {
    std::string name;
    std::string output;
    std::vector<Json> rows;  // all three rows
  };
  // A blank row is expected to have no runs at all, not one run of spaces.
  const Json none = Json::array();
  // Palette colours are expected as numbers (31 gives fg 1, 91 gives fg 9) and 24-bit ones as hex
  // strings (255;128;0 gives #ff8000). Positions follow from the 10 columns: after a, moving 5 to
  // the right puts b in column 6, with five spaces between. After ab, erasing to the end of the
  // line with background 44 leaves a run of eight spaces with bg 4, and the foreground 31 set at
  // the same time is dropped.
  const std::vector<Case> cases = {
      {"plain text", "hi", {line({run("hi")}), none, none}},
      {"never-written cells inside a row are spaces",
       "a\x1b[5Cb\r\n\r\n c",
       {line({run("a     b")}), none, line({run(" c")})}},
      {"palette foreground then reset",
       "\x1b[31mred\x1b[0m ok",
       {line({run("red", {{"fg", 1}}), run(" ok")}), none, none}},
      {"palette background", "\x1b[42mgreen\x1b[49m!", {line({run("green", {{"bg", 2}}), run("!")}), none, none}},
      {"bright and 256 colours",
       "\x1b[91mA\x1b[38;5;200mX\x1b[48;5;17mY",
       {line({run("A", {{"fg", 9}}), run("X", {{"fg", 200}}), run("Y", {{"fg", 200}, {"bg", 17}})}), none, none}},
      {"24-bit colours",
       "\x1b[38;2;255;128;0mO\x1b[48;2;1;2;3mP\x1b[39;49mQ",
       {line({run("O", {{"fg", "#ff8000"}}), run("P", {{"fg", "#ff8000"}, {"bg", "#010203"}}), run("Q")}), none, none}},
      {"renditions on and off one by one",
       "\x1b[1mb\x1b[4mu\x1b[22;7mi\x1b[24;27;9ms\x1b[29mn",
       {line({run("b", {{"bold", true}}), run("u", {{"bold", true}, {"underline", true}}),
              run("i", {{"underline", true}, {"inverse", true}}), run("s", {{"strike", true}}), run("n")}),
        none, none}},
      {"double and curly underlines are underlines",
       "\x1b[21ma\x1b[4:3mb\x1b[24mc",
       {line({run("ab", {{"underline", true}}), run("c")}), none, none}},
      {"faint, ended by 22", "\x1b[2mdim\x1b[22m x", {line({run("dim", {{"faint", true}}), run(" x")}), none, none}},
      {"bold and faint together",
       "\x1b[1;2mbf\x1b[0m",
       {line({run("bf", {{"bold", true}, {"faint", true}})}), none, none}},
      {"real italic is not faint", "\x1b[3mit\x1b[23m", {line({run("it")}), none, none}},
      {"equal styles set twice make one run",
       "\x1b[1ma\x1b[0m\x1b[1mb\x1b[1mc",
       {line({run("abc", {{"bold", true}})}), none, none}},
      {"an erase takes the background but not the foreground",
       "ab\x1b[31;44m\x1b[K\x1b[0m",
       {line({run("ab"), run("        ", {{"bg", 4}})}), none, none}},
      {"a whole-screen erase with a background",
       "\x1b[41m\x1b[2J\x1b[Hx",
       {line({run("x         ", {{"bg", 1}})}), line({run("          ", {{"bg", 1}})}),
        line({run("          ", {{"bg", 1}})})}},
      {"a line scrolled in takes the background",
       "a\r\nb\r\nc\x1b[45m\r\n\x1b[0md",
       {line({run("b")}), line({run("c")}), line({run("d"), run("         ", {{"bg", 5}})})}},
      {"an erase with only a foreground leaves a blank row", "\x1b[31mabc\x1b[2K", {none, none, none}},
      {"a faint erase leaves a blank row", "abc\x1b[2m\x1b[2K", {none, none, none}},
      {"a row cleared", "abc\r\ndef\x1b[1A\x1b[2K", {none, line({run("def")}), none}},
      {"wide characters count once",
       "\xE4\xB8\xAD"
       "a\xF0\x9F\x98\x80"
       "b",
       {line({run("\xE4\xB8\xAD"
                  "a\xF0\x9F\x98\x80"
                  "b")}),
        none, none}},
      {"a coloured wide character",
       "\x1b[31m\xE4\xB8\xAD\x1b[0mx",
       {line({run("\xE4\xB8\xAD", {{"fg", 1}}), run("x")}), none, none}},
      {"a wide character in the last columns",
       "\x1b[9G\xE4\xB8\xAD",
       {line({run("        \xE4\xB8\xAD")}), none, none}},
      {"a narrow character over a wide one leaves a blank column",
       "\xE4\xB8\xAD"
       "b\ra",
       {line({run("a b")}), none, none}},
      {"an erase of a wide character's left half leaves two",
       "\xE4\xB8\xAD"
       "b\r\x1b[1X",
       {line({run("  b")}), none, none}},
      {"a wide character over another one",
       "\xE4\xB8\xAD"
       "b\r\xE5\xAD\x97",
       {line({run("\xE5\xAD\x97"
                  "b")}),
        none, none}},
      {"a combining character stays in its cell", "e\xCC\x81x", {line({run("e\xCC\x81x")}), none, none}},
      {"trailing spaces written plainly are left out", "a   \x1b[0m   ", {line({run("a")}), none, none}},
      {"trailing spaces with a style are kept",
       "a\x1b[7m  \x1b[0m",
       {line({run("a"), run("  ", {{"inverse", true}})}), none, none}},
      {"trailing underlined spaces are kept",
       "a\x1b[4m \x1b[0m",
       {line({run("a"), run(" ", {{"underline", true}})}), none, none}},
      {"a full row keeps its last column", "0123456789", {line({run("0123456789")}), none, none}},
      {"the alternate screen's rows", "main\x1b[?1049h\x1b[Halt", {line({run("alt")}), none, none}},
      {"back on the main screen", "main\x1b[?1049h\x1b[Halt\x1b[?1049l", {line({run("main")}), none, none}},
      {"a reset clears colours and text",
       "\x1b[31;44mab\x1b"
       "cz",
       {line({run("z")}), none, none}},
  };
  // The case name and the raw JSON are printed on a failure, because the resolved rows no longer
  // show the style numbers.
  for (const auto& c : cases) {
    const Json screen = styled_after(c.output);
    EXPECT_EQ(resolved_rows(screen), Json(c.rows)) << c.name << "\n  got " << screen.dump();
  }
}

TEST(ScreenStyled, AnswersTheSizeCursorAndVersionInItsOrder) {
  ScreenModel model(4, 12);
  // This goes to the model without the rewriter. The cursor ends behind cd, which is row 1, column
  // 2 counted from 0, and the last sequence hides it.
  model.feed("ab\r\ncd\x1b[?25l");
  ScreenCopy copy;
  copy_screen(model, copy);
  const Json screen = styled_screen_json(copy);
  std::vector<std::string> keys;
  // The keys are gathered in the order the object yields them, so the check below also fixes that
  // order; an object sorted by name would give cols first.
  for (const auto& [key, value] : screen.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "cols", "rows", "styles", "cursor"}));
  // Nothing is fed after the copy was taken, so the copy's version must still be the model's.
  EXPECT_EQ(screen["version"], model.version());
  EXPECT_EQ(screen["cols"], 12);
  EXPECT_EQ(screen["rows"].size(), 4u);
  EXPECT_EQ(screen["cursor"], (Json{{"row", 1}, {"col", 2}, {"visible", false}}));
  // The styles are exactly the ones the runs use.
  EXPECT_EQ(screen["styles"], Json::array({Json::object()}));
  // This is the raw form of a run, which resolved_rows hides elsewhere: the text, then an index
  // into styles.
  EXPECT_EQ(screen["rows"][0], Json::array({Json::array({"ab", 0})}));
}

TEST(ScreenStyled, ManyDistinctColoursEachGetOneStyle) {
  // A colour chart: every cell of a row in its own 24-bit background, the last row repeating the first.
  std::string output;
  // The background is made of row, column and 0, and the third line uses row 0 again. That makes 2
  // x 20 = 40 distinct colours for 60 cells.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 20; ++col) output += fmt::format("\x1b[48;2;{};{};0m#", row == 2 ? 0 : row, col);
    // The colour is reset before the line feed, so the row moved onto does not take the last
    // background.
    output += "\x1b[0m\r\n";
  }
  // The fourth row gives the last line feed somewhere to go; with three rows the first line would
  // scroll away.
  const Json screen = styled_after(output, 4, 20);
  ASSERT_EQ(screen["styles"].size(), 40u);
  // Neighbouring cells differ in colour and cannot be merged, so each cell is a run of its own and
  // the run's index equals its column.
  for (int col = 0; col < 20; ++col) {
    EXPECT_EQ(screen["rows"][0][col][1], screen["rows"][2][col][1]) << col;
    // The second line has row 1 as its red part, so column 10, for example, must have the
    // background #010a00.
    EXPECT_EQ(screen["styles"][screen["rows"][1][col][1].get<std::size_t>()],
              (Json{{"bg", fmt::format("#01{:02x}00", col)}}));
  }
  // Besides checking the blank fourth row, this runs the checks in resolved_rows for duplicate
  // styles and unmerged runs on the full table.
  EXPECT_EQ(resolved_rows(screen)[3], Json::array());
}

}  // namespace
}  // namespace zolt::terminals
