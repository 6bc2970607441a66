// The screen model against libvterm's own screen layer, fed the same output: every cell (its
// characters, wide-character halves, colours and rendition), the cursor and the two modes must agree.
#include <gtest/gtest.h>
#include <vterm.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "terminals/screen_model.h"
#include "terminals/vterm_bounds.h"

namespace zolt::terminals {
namespace {

// libvterm's own screen, as the model was before it drew into its own grid.
class ReferenceScreen {
 public:
  ReferenceScreen(int rows, int cols) {
    m_vterm = vterm_new(rows, cols);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, [](const char*, size_t, void*) {}, nullptr);
    m_screen = vterm_obtain_screen(m_vterm);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<ReferenceScreen*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
        return 1;
      };
      return c;
    }();
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
  }
  ~ReferenceScreen() { vterm_free(m_vterm); }
  ReferenceScreen(const ReferenceScreen&) = delete;
  ReferenceScreen& operator=(const ReferenceScreen&) = delete;

  // Through the same guard as the model: without it libvterm's own state leaves the screen.
  void feed(const std::string& bytes) { m_bounds.write(m_vterm, bytes); }
  void resize(int rows, int cols) { m_bounds.resize(m_vterm, rows, cols); }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell out{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &out);
    return out;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
    return pos;
  }

  bool alternate = false;
  bool cursor_visible = true;

 private:
  VTerm* m_vterm;
  VTermScreen* m_screen;
  VtermBounds m_bounds;
};

std::string utf8_of(const VTermScreenCell& cell) {
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) base::append_utf8(text, cell.chars[i]);
  return text;
}

// A libvterm colour packed as the model packs it, worked out here from libvterm's own flags.
std::uint32_t packed(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return indexed_colour(colour.indexed.idx);
  return rgb_colour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// Where the pens of a cell differ. libvterm's erase leaves the pen's foreground in a blank cell where
// the model leaves the default; without a character it cannot show, so only cells with one compare it.
std::string pen_difference(const ScreenCell& ours, const VTermScreenCell& theirs, bool has_text) {
  const CellPen& pen = ours.pen;
  if (pen.bg != packed(theirs.bg)) return fmt::format("background {:x} vs {:x}", std::uint32_t{pen.bg}, packed(theirs.bg));
  if (!has_text) return {};
  if (pen.fg != packed(theirs.fg)) return fmt::format("foreground {:x} vs {:x}", std::uint32_t{pen.fg}, packed(theirs.fg));
  if ((pen.bold != 0) != (theirs.attrs.bold != 0)) return "bold";
  if ((pen.underline != 0) != (theirs.attrs.underline != 0)) return "underline";
  if ((pen.reverse != 0) != (theirs.attrs.reverse != 0)) return "reverse";
  if ((pen.strike != 0) != (theirs.attrs.strike != 0)) return "strike";
  return {};
}

// Empty when both agree, else where and how they first differ.
std::string difference(const ScreenModel& model, const ReferenceScreen& reference, int rows, int cols) {
  if (model.rows() != rows || model.cols() != cols) return "size";
  if (model.alternate_screen() != reference.alternate) return "alternate screen";
  if (model.cursor_visible() != reference.cursor_visible) return "cursor visibility";
  const VTermPos cursor = reference.cursor();
  if (model.cursor_row() != cursor.row || model.cursor_col() != cursor.col) {
    return fmt::format("cursor {},{} vs {},{}", model.cursor_row(), model.cursor_col(), cursor.row, cursor.col);
  }
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const ScreenCell ours = model.cell(row, col);
      const VTermScreenCell theirs = reference.cell(row, col);
      const bool second_half = theirs.chars[0] == static_cast<std::uint32_t>(-1);
      if (ours.second_half != second_half) return fmt::format("half at {},{}", row, col);
      if (second_half) continue;
      const std::string text = utf8_of(theirs);
      if (ours.text != text) return fmt::format("text at {},{}: '{}' vs '{}'", row, col, ours.text, text);
      if (!text.empty() && ours.pen.italic != (theirs.attrs.italic != 0)) return fmt::format("italic at {},{}", row, col);
      const std::string pen = pen_difference(ours, theirs, !text.empty());
      if (!pen.empty()) return fmt::format("{} at {},{}", pen, row, col);
    }
  }
  return {};
}

// Output pieces that reach every drawing path: text, wide and combining characters, line feeds at the
// bottom, scroll regions, insert and delete of characters and lines, erases (selective ones of protected cells too), double-width lines, the alternate screens,
// resets and the renditions the model keeps.
std::string random_piece(std::mt19937& random, int rows, int cols) {
  const auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static const std::vector<std::string> fixed = {
      "a", "b", "xyz", " ", "\r", "\n", "\r\n", "\b", "\t", "\x0b", "\x0c", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "e\xCC\x81", "\xCC\x81", "\x1b[3m", "\x1b[23m", "\x1b[0m", "\x1b[1;3m", "\x1b[1\"q", "\x1b[0\"q",
      "\x1b[?2J", "\x1b[?0J", "\x1b[?1J", "\x1b[?2K", "\x1b[?0K", "\x1b#6", "\x1b#3", "\x1b#4", "\x1b#5",
      "\x1b#8", "\x1b" "c", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h",
      "\x1b[?1047l", "\x1b" "D", "\x1bM", "\x1b" "E", "\x1b" "7", "\x1b" "8", "\x1b[?25l", "\x1b[?25h",
      "\x1b[r", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h", "\x1b[?1048h", "\x1b[?1048l", "\x1b[?69h", "\x1b[?69l",
      "\x1b[s", "\x1b[8;3;4t", "\x1b[8;0;0t", "\x1b[8;9999;9999t", "\x1b[?1049;25l",
      "\x1b[?6l", "\x1b[Z", "\x1bH", "\x1b[3g", "\x1b[2J", "\x1b[J", "\x1b[1J", "\x1b[K", "\x1b[1K",
      "\x1b[2K", "\x1b[31m", "\x1b[44m", "\x1b[97;100m", "\x1b[38;5;208m", "\x1b[48;5;17m",
      "\x1b[38;2;1;2;3m", "\x1b[48;2;250;0;128m", "\x1b[39m", "\x1b[49m", "\x1b[1m", "\x1b[22m", "\x1b[4m",
      "\x1b[21m", "\x1b[4:3m", "\x1b[24m", "\x1b[7m", "\x1b[27m", "\x1b[9m", "\x1b[29m"};
  switch (number(0, 12)) {
    case 12: {
      // Lines of plain ASCII joined by CR LF, as a flood prints them (some empty, some wider than a
      // row), which the model draws one after the other.
      std::string lines;
      for (int i = number(1, rows * 2); i > 0; --i) {
        for (int k = number(0, cols * 2); k > 0; --k) lines += static_cast<char>('!' + number(0, 93));
        if (i > 1 || number(0, 1)) lines += "\r\n";
      }
      return lines;
    }
    case 10: {
      // Plain ASCII longer than a row, which the model draws without libvterm's callbacks.
      std::string run;
      for (int i = number(1, cols * 3); i > 0; --i) run += static_cast<char>('!' + number(0, 93));
      return run;
    }
    case 11:
      return fmt::format("\x1b[{}Crun of plain text", number(0, cols));
    case 0:
    case 1:
    case 2:
      return fixed[static_cast<std::size_t>(number(0, static_cast<int>(fixed.size()) - 1))];
    case 3: {
      std::string lines;
      for (int i = number(1, rows * 3); i > 0; --i) lines += fmt::format("line {}\r\n", i);
      return lines;
    }
    case 4:
      return fmt::format("\x1b[{};{}H", number(0, rows + 1), number(0, cols + 1));
    case 5: {
      static const char finals[] = "@PLMSTXABCDGdEF";
      return fmt::format("\x1b[{}{}", number(0, rows), finals[number(0, static_cast<int>(sizeof finals) - 2)]);
    }
    case 6:
      switch (number(0, 2)) {
        case 0:
          return fmt::format("\x1b[{};{}s", number(0, cols), number(0, cols + 1));
        case 1:
          return fmt::format("\x1b[8;{};{}t", number(0, rows * 2), number(0, cols * 2));
        default:
          return fmt::format("\x1b[{};{}r", number(0, rows), number(0, rows + 1));
      }
    default: {
      std::string wide;
      for (int i = number(1, cols); i > 0; --i) wide += i % 3 ? "\xE4\xB8\xAD" : "w";
      return wide;
    }
  }
}

TEST(ScreenModelCells, MatchLibvtermsScreenForRandomOutputAndResizes) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    std::mt19937 random(seed);
    int rows = std::uniform_int_distribution<int>(2, 8)(random);
    int cols = std::uniform_int_distribution<int>(2, 16)(random);
    ScreenModel model(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), ScreenModel::Rewrap::Off);
    ReferenceScreen reference(rows, cols);
    std::string fed;
    for (int step = 0; step < 120; ++step) {
      if (step % 17 == 16) {
        rows = std::uniform_int_distribution<int>(2, 8)(random);
        cols = std::uniform_int_distribution<int>(2, 16)(random);
        // libvterm's screen layer moves the cursor above the top when a shrink cuts the rows above it
        // (the model keeps it on the screen), so the reference is spared that one case (origin mode
        // off, or the corner would be the region's). Scroll
        // regions and saved cursors the shrink cuts into are left as the program set them.
        const std::string corner = "\x1b[?6l\x1b[999;999H";
        model.feed(corner);
        reference.feed(corner);
        model.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
        reference.resize(rows, cols);
        fed += fmt::format("<resize {}x{}>", rows, cols);
      } else {
        const std::string piece = random_piece(random, rows, cols);
        model.feed(piece);
        reference.feed(piece);
        fed += piece;
      }
      const VTermPos at = reference.cursor();
      ASSERT_TRUE(at.row >= 0 && at.row < rows && at.col >= 0 && at.col < cols)
          << "seed " << seed << " step " << step << " cursor " << at.row << "," << at.col << " after: " << testing::PrintToString(fed.substr(fed.size() > 300 ? fed.size() - 300 : 0));
      const std::string differs = difference(model, reference, rows, cols);
      ASSERT_EQ(differs, "") << "seed " << seed << " step " << step << " after: " << testing::PrintToString(fed);
    }
  }
}

// Without resizes rewrapping changes nothing: the rows kept above the screen are never shown.
TEST(ScreenModelCells, MatchLibvtermsScreenForRandomOutputWithRewrapOn) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    std::mt19937 random(seed);
    const int rows = std::uniform_int_distribution<int>(2, 8)(random);
    const int cols = std::uniform_int_distribution<int>(2, 16)(random);
    ScreenModel model(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
    ReferenceScreen reference(rows, cols);
    std::string fed;
    for (int step = 0; step < 120; ++step) {
      const std::string piece = random_piece(random, rows, cols);
      if (piece.starts_with("\x1b[8;")) continue;  // a resize asked for by the program
      model.feed(piece);
      reference.feed(piece);
      fed += piece;
      const std::string differs = difference(model, reference, rows, cols);
      ASSERT_EQ(differs, "") << "seed " << seed << " step " << step << " after: " << testing::PrintToString(fed);
    }
  }
}

// The model alone, resized anywhere at any moment (the cursor included): run under valgrind or the
// sanitizers this shows whether libvterm's state or the grid is ever touched out of bounds.
TEST(ScreenModelBounds, RandomOutputAndResizesKeepTheCursorOnTheScreen) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const auto size = [&](int high) { return std::uniform_int_distribution<int>(2, high)(random); };
    int rows = size(10);
    int cols = size(20);
    ScreenModel model(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
    for (int step = 0; step < 150; ++step) {
      if (std::uniform_int_distribution<int>(0, 6)(random) == 0) {
        rows = size(10);
        cols = size(20);
        model.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
      } else {
        model.feed(random_piece(random, rows, cols));
      }
      ASSERT_EQ(model.rows(), rows) << "seed " << seed << " step " << step;
      ASSERT_EQ(model.cols(), cols) << "seed " << seed << " step " << step;
      ASSERT_TRUE(model.cursor_row() >= 0 && model.cursor_row() < rows && model.cursor_col() >= 0 &&
                  model.cursor_col() < cols)
          << "seed " << seed << " step " << step;
    }
  }
}

TEST(ScreenModelBounds, AShrinkThatCutsIntoTheScrollRegionResetsIt) {
  // A full-screen program keeps a region of rows 7 to 9 of 10; the pane shrinks to 4 rows.
  ScreenModel model(10, 8);
  model.feed("\x1b[7;9r\x1b[9;1Hx");
  model.resize(4, 8);
  // Line feeds at the bottom scroll the whole (reset) screen, as they would without a region.
  model.feed("\x1b[4;1Hone\r\ntwo\r\nthree");
  EXPECT_EQ(model.cell(1, 0).text, "o");
  EXPECT_EQ(model.cell(2, 0).text, "t");
  EXPECT_EQ(model.cell(3, 0).text, "t");
  EXPECT_EQ(model.cell(3, 1).text, "h");
  EXPECT_EQ(model.cursor_row(), 3);
  // A region the shrink leaves whole stays in force.
  ScreenModel kept(10, 8);
  kept.feed("\x1b[2;3r\x1b[3;1Ha\r\nb");
  kept.resize(5, 8);
  EXPECT_EQ(kept.cell(1, 0).text, "a");
  EXPECT_EQ(kept.cell(2, 0).text, "b");
  kept.feed("\r\nc");
  EXPECT_EQ(kept.cell(1, 0).text, "b");
  EXPECT_EQ(kept.cell(2, 0).text, "c");
}

TEST(ScreenModelBounds, ACursorSavedOutsideASmallerScreenIsRestoredInsideIt) {
  const std::vector<std::pair<std::string, std::string>> saves = {
      {"\x1b" "7", "\x1b" "8"}, {"\x1b[?1048h", "\x1b[?1048l"}, {"\x1b[?1049h", "\x1b[?1049l"}};
  for (const auto& [save, restore] : saves) {
    ScreenModel model(10, 20);
    model.feed("\x1b[9;18H" + save);
    model.resize(4, 6);
    model.feed("\x1b[1;1H" + restore + "Z");
    EXPECT_EQ(model.cursor_row(), 3) << testing::PrintToString(save);
    EXPECT_EQ(model.cell(3, 5).text, "Z") << testing::PrintToString(save);
    // Saved again inside the smaller screen, it is restored where it was.
    model.feed("\x1b[2;2H" + save + "\x1b[1;1H" + restore + "Y");
    EXPECT_EQ(model.cell(1, 1).text, "Y") << testing::PrintToString(save);
  }
}

TEST(ScreenModelBounds, ASaveOrRestoreSplitAcrossWritesIsStillRecognised) {
  ScreenModel model(10, 20);
  model.feed("\x1b[9;18H\x1b[?104");
  model.feed("8h");
  model.resize(4, 6);
  model.feed("\x1b[1;1H\x1b[?10");
  model.feed("48lZ");
  EXPECT_EQ(model.cell(3, 5).text, "Z");
  EXPECT_EQ(model.cursor_row(), 3);
}

TEST(ScreenModelCells, ARepeatBeforeAnyCharacterDrawsNothingAndLaterRepeatsTheLastOne) {
  // libvterm alone never returns from these.
  ScreenModel model(3, 10);
  model.feed("\x1b[5b\x1b[2J\x1b[b\xE2\x80\x8B\x1b[3b");
  model.feed("x\x1b[2b");
  for (int col = 0; col < 3; ++col) EXPECT_EQ(model.cell(0, col).text, "x");
  EXPECT_EQ(model.cell(0, 3).text, "");
  EXPECT_EQ(model.cursor_col(), 3);
}

TEST(ScreenModelCells, AShrinkThatCutsTextBelowTheCursorKeepsTheCursorOnTheScreen) {
  ScreenModel model(6, 10);
  model.feed("\x1b[6;1Hbottom\x1b[1;1H");
  model.resize(3, 10);
  EXPECT_EQ(model.cursor_row(), 0);
  EXPECT_EQ(model.cell(2, 0).text, "b");
  model.feed("\x1b[4Xtop");
  EXPECT_EQ(model.cell(0, 0).text, "t");
  EXPECT_EQ(model.cell(2, 0).text, "b");
}

TEST(ScreenModelVersion, GoesUpWithEveryFeedAndResize) {
  ScreenModel model(4, 10);
  // A reader that has seen nothing asks with 0, so even an untouched screen is newer than that.
  std::uint64_t seen = model.version();
  EXPECT_GT(seen, 0u);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"text", [&] { model.feed("abc"); }},
      {"an escape sequence alone", [&] { model.feed("\x1b[31m"); }},
      {"a reset", [&] { model.feed("\x1b" "c"); }},
      {"a resize", [&] { model.resize(6, 20); }},
      {"a resize to the same size", [&] { model.resize(6, 20); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    EXPECT_GT(model.version(), seen) << name;
    seen = model.version();
  }
  // Reading changes nothing.
  (void)model.cell(0, 0);
  std::vector<ScreenModel::Cell> cells;
  model.copy_cells(cells);
  EXPECT_EQ(model.version(), seen);
  EXPECT_EQ(cells.size(), 6u * 20u);
}

TEST(ScreenModelCells, FiftyThousandLinesLeaveTheLastRowsOnScreen) {
  ScreenModel model(24, 80);
  ReferenceScreen reference(24, 80);
  std::string burst;
  for (int i = 1; i <= 50'000; ++i) burst += fmt::format("line {} \x1b[3mof\x1b[23m the burst\r\n", i);
  model.feed(burst);
  reference.feed(burst);
  EXPECT_EQ(difference(model, reference, 24, 80), "");
  EXPECT_EQ(model.cell(22, 5).text, "5");
  EXPECT_EQ(model.cell(22, 9).text, "0");
  EXPECT_TRUE(model.cell(22, 12).pen.italic);
  EXPECT_EQ(model.cursor_row(), 23);
}

// What copy_cells hands the screen readers agrees with cell() everywhere (text and pen).
std::string copy_difference(const ScreenModel& model) {
  std::vector<ScreenModel::Cell> cells;
  model.copy_cells(cells);
  const std::size_t cols = model.cols();
  for (int row = 0; row < model.rows(); ++row) {
    for (int col = 0; col < model.cols(); ++col) {
      const ScreenModel::Cell& raw = cells[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col)];
      const ScreenCell one = model.cell(row, col);
      if (raw.second_half() != one.second_half) return fmt::format("half at {},{}", row, col);
      if (one.second_half) continue;
      std::string text;
      for (std::size_t i = 0; i < raw.chars.size() && raw.chars[i] != 0; ++i) base::append_utf8(text, raw.chars[i]);
      if (text != one.text) return fmt::format("text at {},{}: '{}' vs '{}'", row, col, text, one.text);
      if (raw.pen.style_bits() != one.pen.style_bits()) return fmt::format("pen at {},{}", row, col);
    }
  }
  return {};
}

// Rows that scroll in blank or are erased to their end are only marked blank; drawing into part of
// such a row, moving its cells, erasing part of it selectively, scrolling it away and resizing must
// all see the blank cells with the pen of the erase that made them, as libvterm's own screen does.
TEST(ScreenModelCells, RowsErasedByAScrollOrToTheirEndReadAndRedrawAsBlankCells) {
  struct Case {
    const char* name;
    std::string output;
  };
  const std::string coloured_flood = [] {
    std::string text = "\x1b[44m";
    for (int i = 0; i < 30; ++i) text += fmt::format("line {} of a long run of plain text\r\n", i);
    return text;
  }();
  const std::vector<Case> cases = {
      {"partial redraw after a coloured scroll", coloured_flood + "\x1b[2;10Hmid\x1b[4;42Hfar beyond\x1b[0m\x1b[7;45Hpast its text\x1b[5;1Hx"},
      {"partial redraw of a row erased to its end", "first row of text\x1b[1;6H\x1b[41m\x1b[K\x1b[0m\x1b[1;12Hnew"},
      {"erase of part of a marked row", coloured_flood + "\x1b[0m\x1b[3;5H\x1b[1K\x1b[3;20Hz\x1b[45m\x1b[3;8H\x1b[4X"},
      {"characters inserted and deleted in a marked row", coloured_flood + "\x1b[2;3Hab\x1b[2;1H\x1b[5@\x1b[3;2H\x1b[3P"},
      {"selective erase over marked cells", coloured_flood + "\x1b[1\"qkeep\x1b[0\"q drop\x1b[?2K\x1b[7;4H\x1b[?0J"},
      {"a second erase to the end with another pen", "abcdefghijklmnop\x1b[1;9H\x1b[42m\x1b[K\x1b[1;4H\x1b[43m\x1b[K\x1b[1;12Hq"},
      {"wide characters into a marked row", coloured_flood + "\x1b[6;52H\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"},
      {"lines inserted and deleted", coloured_flood + "\x1b[3;1H\x1b[2L\x1b[5;1H\x1b[1M\x1b[2;5r\x1b[5;1H\r\n\r\n\x1b[r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto rewrap : {ScreenModel::Rewrap::Off, ScreenModel::Rewrap::On}) {
      ScreenModel model(8, 60, rewrap);
      ReferenceScreen reference(8, 60);
      model.feed(c.output);
      reference.feed(c.output);
      EXPECT_EQ(difference(model, reference, 8, 60), "");
      EXPECT_EQ(copy_difference(model), "");
      if (rewrap == ScreenModel::Rewrap::Off) {
        // A resize works on the cells themselves: the marked ones must have become real blanks.
        const std::string corner = "\x1b[?6l\x1b[999;999H";
        model.feed(corner);
        reference.feed(corner);
        model.resize(6, 70);
        reference.resize(6, 70);
        EXPECT_EQ(difference(model, reference, 6, 70), "");
        EXPECT_EQ(copy_difference(model), "");
        model.resize(8, 45);
        reference.resize(8, 45);
        EXPECT_EQ(difference(model, reference, 8, 45), "");
      }
    }
  }
}

// Lines that a flood ends with CR LF stay lines of their own (a rewrap keeps them apart), however
// short the last one; only a line wider than the screen goes on in the row below.
TEST(ScreenModelCells, LinesJoinedByCrLfAreNotSoftWrapped) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<bool> continued;  // rows 0 to 4
  };
  const std::string wide(25, 'w');
  const std::vector<Case> cases = {
      {"a one-character last line", "first line of text\r\nsecond line\r\nx", {false, false, false, false, false}},
      {"an empty line between", "first line of text\r\n\r\nthird line here\r\ny", {false, false, false, false, false}},
      {"a line wider than the screen", "first line of text\r\n" + wide + "\r\nafter it", {false, false, true, false, false}},
      {"a line that fills its row exactly", "first line of text\r\n" + std::string(20, 'f') + "\r\nz", {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel model(5, 20);
    ReferenceScreen reference(5, 20);
    model.feed(c.output);
    reference.feed(c.output);
    EXPECT_EQ(difference(model, reference, 5, 20), "");
    for (int row = 0; row < 5; ++row) EXPECT_EQ(model.row_continued(row), c.continued[static_cast<std::size_t>(row)]) << "row " << row;
  }
}

// The same screen, cell for cell, with its soft wraps and cursor (for models alone).
std::string model_difference(const ScreenModel& a, const ScreenModel& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return "size";
  if (a.cursor_row() != b.cursor_row() || a.cursor_col() != b.cursor_col()) return "cursor";
  for (int row = 0; row < a.rows(); ++row) {
    if (a.row_continued(row) != b.row_continued(row)) return fmt::format("continued at row {}", row);
    for (int col = 0; col < a.cols(); ++col) {
      const ScreenCell x = a.cell(row, col), y = b.cell(row, col);
      if (x.text != y.text || x.second_half != y.second_half || x.pen.style_bits() != y.pen.style_bits()) {
        return fmt::format("cell {},{}: '{}' vs '{}'", row, col, x.text, y.text);
      }
    }
  }
  return {};
}

// A flood fed in one piece skips the lines that scroll out of everything kept; fed a line at a time
// every line is drawn. Both must show the same screen, and keep the same rows above it: a resize
// rewraps them back into view.
TEST(ScreenModelCells, AFloodInOnePieceKeepsWhatALineAtATimeKeeps) {
  std::mt19937 random(7);
  const auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const bool alternate : {false, true}) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(fmt::format("alternate {}, round {}", alternate, round));
      const int rows = number(2, 8), cols = number(4, 16);
      std::vector<std::string> lines;
      for (int i = number(1, 60); i > 0; --i) {
        std::string line;
        for (int k = number(0, cols * 3); k > 0; --k) line += static_cast<char>('!' + number(0, 93));
        lines.push_back(line + "\r\n");
      }
      lines.back() += "end of the flood";
      const std::string start = std::string(alternate ? "\x1b[?1049h" : "") + "\x1b[44mstart of it\r\n";
      ScreenModel whole(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
      ScreenModel pieces(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
      std::string all = start;
      for (const auto& line : lines) all += line;
      whole.feed(all);
      pieces.feed(start);
      for (const auto& line : lines) pieces.feed(line);
      ASSERT_EQ(model_difference(whole, pieces), "");
      for (const auto& [new_rows, new_cols] : {std::pair{rows + 3, cols * 2}, std::pair{rows, std::max(2, cols / 2)}}) {
        whole.resize(static_cast<std::uint16_t>(new_rows), static_cast<std::uint16_t>(new_cols));
        pieces.resize(static_cast<std::uint16_t>(new_rows), static_cast<std::uint16_t>(new_cols));
        ASSERT_EQ(model_difference(whole, pieces), "") << "after a resize to " << new_rows << "x" << new_cols;
      }
    }
  }
}

}  // namespace
}  // namespace zolt::terminals
