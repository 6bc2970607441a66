/*
 * Joins rows linked by `continued` into one line, drops the line's blank tail and lays the rest
 * out at the new width. reflow_rows gathers a line's cells in a scratch vector and passes them to
 * Layout, which appends rows to the result. The cursor travels as an offset into the line and
 * becomes a row and column again during layout. Cells are read without a look at `lazy_from`, so
 * rows must be settled beforehand.
 */
#include "terminals/screen_reflow.h"

#include <algorithm>

namespace zolt::terminals {

namespace {

using Cell = ScreenModel::Cell;
using Row = ScreenModel::Row;

bool cell_written(const Cell& cell) { return cell.chars[0] != 0; }
bool wide_head_cell(const Cell& cell) { return cell_written(cell) && !cell.second_half() && cell.pen.wide; }

bool row_has_text(const Row& row) {
  return std::any_of(row.cells.begin(), row.cells.end(), [](const Cell& cell) { return cell_written(cell); });
}

// Lays one line's cells out in rows of `cols`, a wide character never split across two rows.
class Layout {
 public:
  Layout(std::vector<Row>& out, int cols) : m_out(out), m_cols(cols) {}

  void start_line() {
    m_out.push_back(Row{std::vector<Cell>(static_cast<std::size_t>(m_cols)), false});
    m_col = 0;
  }
  void place(const Cell& cell, bool followed_by_half) {
    if (wide_head_cell(cell) && followed_by_half && m_col == m_cols - 1) next_row();
    // Wrapping waits until a cell needs the room, so a line of exactly `m_cols` cells adds no
    // empty row.
    if (m_col == m_cols) next_row();
    m_out.back().cells[static_cast<std::size_t>(m_col++)] = cell;
  }
  // Where the next cell would go, `beyond` cells further on (wrapping as text does).
  std::pair<int, int> position_after(int beyond) {
    // With 10 columns, m_col 8 and beyond 5, col is 13: one row is added and the result is column
    // 3 there.
    int col = m_col + beyond;
    while (col >= m_cols) {
      next_row();
      col -= m_cols;
    }
    m_col = std::max(m_col, col);
    return {static_cast<int>(m_out.size()) - 1, col};
  }
  std::pair<int, int> last_position() const { return {static_cast<int>(m_out.size()) - 1, m_col - 1}; }

 private:
  void next_row() {
    m_out.push_back(Row{std::vector<Cell>(static_cast<std::size_t>(m_cols)), true});
    m_col = 0;
  }
  std::vector<Row>& m_out;
  int m_cols;
  int m_col = 0;
};

}  // namespace

Reflowed reflow_rows(std::vector<Row> rows, int cursor_row, int cursor_col, bool after_glyph, int old_cols,
                     int new_cols) {
  Reflowed out;
  // Blank rows at the bottom are dropped, but never the cursor's row, or its position would be
  // lost.
  int end = static_cast<int>(rows.size()) - 1;
  while (end >= 0 && end != cursor_row && !row_has_text(rows[static_cast<std::size_t>(end)])) --end;
  Layout layout(out.rows, new_cols);
  std::vector<Cell> line;
  for (int first = 0; first <= end;) {
    int last = first;
    while (last + 1 <= end && rows[static_cast<std::size_t>(last + 1)].continued) ++last;
    // The line's cells; a wrapped row's blank last cell that a wide character did not fit into goes.
    line.clear();
    // -1 matches no cell and stays below any length, so lines without the cursor skip both cursor
    // branches.
    int cursor_offset = -1;
    for (int r = first; r <= last; ++r) {
      const auto& cells = rows[static_cast<std::size_t>(r)].cells;
      std::size_t count = std::min(cells.size(), static_cast<std::size_t>(old_cols));
      if (r == cursor_row) cursor_offset = static_cast<int>(line.size()) + cursor_col + (after_glyph ? 1 : 0);
      if (r < last && count > 0 && !cell_written(cells[count - 1]) &&
          wide_head_cell(rows[static_cast<std::size_t>(r + 1)].cells.front())) {
        --count;
      }
      line.insert(line.end(), cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Only blanks after the last written cell go; gaps inside the text keep their width.
    std::size_t length = line.size();
    while (length > 0 && !cell_written(line[length - 1])) --length;
    layout.start_line();
    for (std::size_t i = 0; i < length; ++i) {
      if (static_cast<int>(i) == cursor_offset) {
        // The cursor stands on this cell: wherever the cell lands.
        layout.place(line[i], i + 1 < length && line[i + 1].second_half());
        const auto [row, col] = layout.last_position();
        out.cursor_row = row;
        out.cursor_col = col;
        continue;
      }
      layout.place(line[i], i + 1 < length && line[i + 1].second_half());
    }
    // The cursor is past the text: at column 7 after 3 written cells, it goes 4 cells beyond them.
    if (cursor_offset >= static_cast<int>(length)) {
      const auto [row, col] = layout.position_after(cursor_offset - static_cast<int>(length));
      out.cursor_row = row;
      out.cursor_col = col;
    }
    first = last + 1;
  }
  return out;
}

}  // namespace zolt::terminals
