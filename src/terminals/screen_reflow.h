// Rewrapping a screen's lines for a new width, as the page's own terminal does: rows joined by soft
// wraps are one line, laid out again in the new width; a line that ended with a line feed stays one.
#pragma once

#include <vector>

#include "terminals/screen_model.h"

namespace zolt::terminals {

struct Reflowed {
  std::vector<ScreenModel::Row> rows;  // up to the last written row or the cursor's, whichever is lower
  int cursor_row = -1;
  int cursor_col = 0;
};

// `rows` oldest first, each `old_cols` cells wide. The cursor (row < 0: none) keeps its place in its
// line; with `after_glyph` it stands just after the character under it (a full row waiting to wrap).
Reflowed reflow_rows(std::vector<ScreenModel::Row> rows, int cursor_row, int cursor_col, bool after_glyph,
                     int old_cols, int new_cols);

}  // namespace zolt::terminals
