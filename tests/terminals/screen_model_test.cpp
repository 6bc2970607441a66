// The screen model against libvterm's own screen layer, fed the same output: every cell (its
// characters, wide-character halves, italic rendition), the cursor and the two modes must agree.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "terminals/screen_model.h"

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

  void feed(const std::string& bytes) { vterm_input_write(m_vterm, bytes.data(), bytes.size()); }
  void resize(int rows, int cols) { vterm_set_size(m_vterm, rows, cols); }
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
};

std::string utf8_of(const VTermScreenCell& cell) {
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) base::append_utf8(text, cell.chars[i]);
  return text;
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
      if (!text.empty() && ours.italic != (theirs.attrs.italic != 0)) return fmt::format("italic at {},{}", row, col);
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
      "\x1b[r", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h",
      "\x1b[?6l", "\x1b[Z", "\x1bH", "\x1b[3g", "\x1b[2J", "\x1b[J", "\x1b[1J", "\x1b[K", "\x1b[1K",
      "\x1b[2K"};
  switch (number(0, 9)) {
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
      return fmt::format("\x1b[{};{}r", number(0, rows), number(0, rows + 1));
    default: {
      std::string wide;
      for (int i = number(1, cols); i > 0; --i) wide += i % 3 ? "\xE4\xB8\xAD" : "w";
      return wide;
    }
  }
}

TEST(ScreenModelCells, MatchLibvtermsScreenForRandomOutputAndResizes) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    int rows = std::uniform_int_distribution<int>(2, 8)(random);
    int cols = std::uniform_int_distribution<int>(2, 16)(random);
    ScreenModel model(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
    ReferenceScreen reference(rows, cols);
    std::string fed;
    for (int step = 0; step < 120; ++step) {
      if (step % 17 == 16) {
        rows = std::uniform_int_distribution<int>(2, 8)(random);
        cols = std::uniform_int_distribution<int>(2, 16)(random);
        // libvterm itself goes out of bounds when a resize cuts into a scroll region or leaves the
        // cursor above the top (the model keeps its cells in bounds), so the reference is spared those.
        const std::string margins = "\x1b[r\x1b[999;999H";
        model.feed(margins);
        reference.feed(margins);
        model.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
        reference.resize(rows, cols);
        // Nor does it keep a saved cursor inside a smaller screen.
        model.feed("\x1b" "7");
        reference.feed("\x1b" "7");
        fed += fmt::format("<resize {}x{}>", rows, cols);
      } else {
        const std::string piece = random_piece(random, rows, cols);
        model.feed(piece);
        reference.feed(piece);
        fed += piece;
      }
      const VTermPos at = reference.cursor();
      ASSERT_TRUE(at.row >= 0 && at.row < rows && at.col >= 0 && at.col < cols)
          << "seed " << seed << " step " << step << " after: " << testing::PrintToString(fed.substr(fed.size() > 300 ? fed.size() - 300 : 0));
      const std::string differs = difference(model, reference, rows, cols);
      ASSERT_EQ(differs, "") << "seed " << seed << " step " << step << " after: " << testing::PrintToString(fed);
    }
  }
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
  EXPECT_TRUE(model.cell(22, 12).italic);
  EXPECT_EQ(model.cursor_row(), 23);
}

}  // namespace
}  // namespace zolt::terminals
