// The screen of one terminal: libvterm's state layer (parsing, cursor, modes, scroll regions) drawing
// into our own grid of cells, plus our tracker of the modes libvterm does not expose.
// The grid keeps each row apart so that a scroll moves rows, not cells: with libvterm's own screen
// every line feed at the bottom copied the whole grid, which made the model the slowest step of the
// output pipeline. Runs of plain ASCII go into the grid at once, not a callback per character (see
// PlainTextScanner). What the grid holds matches libvterm's screen cell for cell (tested side by side).
// Rows that a soft wrap joined stay one line: a resize of the main screen rewraps them for the new
// width as the page's own terminal does, so that the back end's screen reads the same as the page's.
// A few screens' worth of rows that scrolled off the top are kept for that alone (never shown): a
// narrower screen pushes rows up and a wider one brings them back.
// Not thread-safe: the session's screen lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <deque>

#include "terminals/cell_pen.h"
#include "terminals/dec_modes.h"
#include "terminals/plain_text_scanner.h"
#include "terminals/vterm_bounds.h"

struct VTerm;
struct VTermState;

namespace zolt::terminals {

struct ScreenCell {
  std::string text;          // UTF-8; empty for a cell never written (or erased)
  bool second_half = false;  // the right half of a wide character
  CellPen pen;               // colours and rendition (default for a second half); italic stands for faint
};

class ScreenModel {
 public:
  // Without rewrap a resize cuts and pads rows as libvterm's own screen does (its tests compare so).
  enum class Rewrap : std::uint8_t { On, Off };
  ScreenModel(std::uint16_t rows, std::uint16_t cols, Rewrap rewrap = Rewrap::On);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // Feeds output (already rewritten for the screen).
  void feed(std::string_view bytes);
  // Resizes both the main and the alternate screen.
  void resize(std::uint16_t rows, std::uint16_t cols);

  std::uint16_t rows() const { return m_rows; }
  std::uint16_t cols() const { return m_cols; }
  // The cell of the active buffer (the alternate one while the program uses it).
  ScreenCell cell(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;

  // Goes up with every feed and resize, so that a reader can tell an unchanged screen without reading
  // it. Starts at 1: a reader that has seen nothing asks with 0.
  std::uint64_t version() const { return m_version; }

  bool alternate_screen() const { return m_alternate; }
  bool cursor_visible() const { return m_cursor_visible; }
  const DecModes& modes() const { return m_tracker.modes(); }

  // The grid as libvterm's state layer draws into it (public for the C callbacks only).
  struct Cell {
    static constexpr std::uint32_t kSecondHalf = ~std::uint32_t{0};
    std::array<std::uint32_t, 6> chars{};  // zero-terminated unless full; kSecondHalf: right half
    CellPen pen;
    bool second_half() const { return chars[0] == kSecondHalf; }
  };
  // A row's cells from `lazy_from` on are blank with `lazy_pen` without having been written: a row
  // that scrolls in blank, or is erased to its end, is only marked so, and its cells are blanked when
  // something is drawn there or reads them (a flood scrolls on every line, and blanking whole rows
  // of 32-byte cells was a good part of the model's work). Writers call `settle` or `prepare_write`
  // first; readers that do not change the row look at `lazy_from` themselves.
  struct Row {
    static constexpr std::uint32_t kSettled = ~std::uint32_t{0};
    std::vector<Cell> cells;
    bool continued = false;  // goes on the line of the row above (a soft wrap)
    std::uint32_t lazy_from = kSettled;
    CellPen lazy_pen;
    // Blanks the lazy cells before column `end` (all of them without an end).
    void settle(std::size_t end = ~std::size_t{0});
    // Before cells [first, end) are overwritten whole: only the lazy cells before them are blanked.
    void prepare_write(std::size_t first, std::size_t end);
    // The cells from `first` on become blank with `pen`.
    void blank_from(std::size_t first, CellPen pen);
    bool lazy(std::size_t col) const { return col >= lazy_from; }
  };
  // Whether `row` of the active buffer goes on the line of the row above.
  bool row_continued(int row) const;

  // The active buffer's cells row after row into `out` (rows() * cols() of them), for readers that
  // want to hold the screen lock only for a copy.
  void copy_cells(std::vector<Cell>& out) const;
  struct Callbacks;

 private:
  Cell* cell_at(int row, int col);
  // A row of the active buffer by where it shows. Rows are stored in any order: a scroll moves the
  // entries of m_order (two bytes a row), not the rows.
  Row& line(int row) {
    const std::size_t b = m_alternate ? 1 : 0;
    return m_buffers[b][m_order[b][static_cast<std::size_t>(row)]];
  }
  const Row& line(int row) const {
    const std::size_t b = m_alternate ? 1 : 0;
    return m_buffers[b][m_order[b][static_cast<std::size_t>(row)]];
  }
  std::vector<std::uint16_t>& order() { return m_order[m_alternate ? 1 : 0]; }
  void reset_order();
  void put_rows_in_order();
  CellPen erased_pen() const;
  void erase(int start_row, int end_row, int start_col, int end_col, bool selective);
  void scroll(int start_row, int end_row, int start_col, int end_col, int downward, int rightward);
  bool row_is_blank(int row) const;
  void resize_grids(int new_rows, int new_cols, int* delta_row, int* delta_col);
  void rewrap_main(int new_rows, int new_cols);
  void write(std::string_view bytes);
  std::size_t draw_plain(std::string_view bytes, PlainTextScanner::Run run, std::size_t& scanned);
  std::size_t line_rows(std::size_t length, int col) const;
  std::size_t collect_plain_lines(std::string_view bytes, std::size_t start, std::size_t end, int col);
  void feed_vterm(std::string_view bytes);
  void keep_above(Row& row);

  // What the last glyph drawn leaves behind, to tell a soft wrap from a cursor move.
  struct GlyphChain {
    bool live = false;  // no cursor move since the last glyph
    int row = 0;
    int col = 0;
    int next_row = 0;  // where the cursor stands after it
    int next_col = 0;
  };

  VTerm* m_vterm = nullptr;
  VTermState* m_state = nullptr;
  VtermBounds m_bounds;
  std::uint16_t m_rows;
  std::uint16_t m_cols;
  // Rows the state layer counts; differs from the grid's only while a resize is under way.
  int m_state_rows;
  std::array<std::vector<Row>, 2> m_buffers;
  std::array<std::vector<std::uint16_t>, 2> m_order;  // the stored index of each shown row
  bool m_alternate = false;
  bool m_cursor_visible = true;
  CellPen m_pen;
  std::uint64_t m_version = 1;
  bool m_glyph_drawn = false;
  DecModeTracker m_tracker;
  PlainTextScanner m_scanner;
  Rewrap m_rewrap;
  GlyphChain m_chain;
  bool m_wrap_unknown = false;  // a wrap may be pending anywhere on the cursor's row
  // The lines of plain text joined by CR LF that one draw_plain puts into the grid, [start, end) each;
  // kept to reuse its storage.
  std::vector<std::pair<std::size_t, std::size_t>> m_plain_lines;
  // Rows that scrolled off the top of the main screen, oldest first, for rewrapping only.
  std::deque<Row> m_above;
  std::uint32_t m_scrollback_erases = 0;
  // Set while a resize lays the main screen out anew: where the cursor goes once libvterm has resized.
  int m_rewrap_cursor_row = -1;
  int m_rewrap_cursor_col = 0;
};

}  // namespace zolt::terminals
