#include "terminals/screen_model.h"

#include "base/unicode.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zolt::terminals {

namespace {

using base::append_utf8;

constexpr std::uint32_t kSecondHalf = ScreenModel::Cell::kSecondHalf;

// Answers to the program's queries are the interface's job; the model drops what libvterm would send.
void drop_output(const char*, size_t, void*) {}

std::uint32_t packed_colour(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return indexed_colour(colour.indexed.idx);
  return rgb_colour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

}  // namespace

// The state layer's drawing calls. They keep the cells exactly as libvterm's own screen layer would
// (which glyph, which half of a wide character, which rendition, which cells an erase spares), but
// move whole rows on a full-width scroll.
struct ScreenModel::Callbacks {
  static ScreenModel& self(void* user) { return *static_cast<ScreenModel*>(user); }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    ScreenModel& model = self(user);
    Cell* cell = model.cell_at(pos.row, pos.col);
    if (!cell) return 0;
    std::size_t i = 0;
    for (; i < cell->chars.size() && info->chars[i]; ++i) cell->chars[i] = info->chars[i];
    if (i < cell->chars.size()) cell->chars[i] = 0;
    if (i > 0) cell->pen = model.m_pen;
    cell->pen.protected_cell = info->protected_cell != 0;
    cell->pen.wide = info->width > 1;
    // Only a character with a width gives libvterm something to repeat (see feed()).
    if (info->width > 0) model.m_glyph_drawn = true;
    for (int col = 1; col < info->width; ++col) {
      if (Cell* half = model.cell_at(pos.row, pos.col + col)) half->chars[0] = kSecondHalf;
    }
    return 1;
  }

  static int movecursor(VTermPos, VTermPos, int, void*) { return 0; }

  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    self(user).scroll(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
    return 1;
  }

  static int moverect(VTermRect dest, VTermRect src, void* user) {
    ScreenModel& model = self(user);
    auto& rows = model.grid();
    const int cols = src.end_col - src.start_col;
    const int downward = src.start_row - dest.start_row;
    const int grid_rows = static_cast<int>(rows.size());
    const int grid_cols = model.m_cols;
    const auto move_row = [&](int row) {
      // libvterm can hand over rectangles outside the grid after some odd sequences; those cells
      // are left alone rather than written out of bounds.
      if (row < 0 || row >= grid_rows || row + downward < 0 || row + downward >= grid_rows || cols <= 0 ||
          dest.start_col < 0 || src.start_col < 0 || dest.start_col + cols > grid_cols ||
          src.start_col + cols > grid_cols) {
        return;
      }
      // memmove: source and destination overlap when the move is sideways within one row.
      std::memmove(&rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(dest.start_col)],
                   &rows[static_cast<std::size_t>(row + downward)][static_cast<std::size_t>(src.start_col)],
                   static_cast<std::size_t>(cols) * sizeof(Cell));
    };
    if (downward < 0) {
      for (int row = dest.end_row - 1; row >= dest.start_row; --row) move_row(row);
    } else {
      for (int row = dest.start_row; row < dest.end_row; ++row) move_row(row);
    }
    return 1;
  }

  static int erase(VTermRect rect, int selective, void* user) {
    self(user).erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
    return 1;
  }

  static int setpenattr(VTermAttr attr, VTermValue* value, void* user) {
    CellPen& pen = self(user).m_pen;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        pen.bold = value->boolean != 0;
        break;
      case VTERM_ATTR_UNDERLINE:  // single, double or curly: the view draws one kind
        pen.underline = value->number != 0;
        break;
      case VTERM_ATTR_ITALIC:
        pen.italic = value->boolean != 0;
        break;
      case VTERM_ATTR_REVERSE:
        pen.reverse = value->boolean != 0;
        break;
      case VTERM_ATTR_STRIKE:
        pen.strike = value->boolean != 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        pen.fg = packed_colour(value->color);
        break;
      case VTERM_ATTR_BACKGROUND:
        pen.bg = packed_colour(value->color);
        break;
      default:
        break;
    }
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    ScreenModel& model = self(user);
    if (prop == VTERM_PROP_ALTSCREEN) model.m_alternate = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) model.m_cursor_visible = value->boolean != 0;
    return 1;
  }

  static int bell(void*) { return 0; }

  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    self(user).resize_grids(rows, cols, &delta->row);
    return 1;
  }

  static int setlineinfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
    // A line turned double-width shows only its left half: the right half is blanked.
    if (now->doublewidth != before->doublewidth || now->doubleheight != before->doubleheight) {
      ScreenModel& model = self(user);
      if (now->doublewidth) model.erase(row, row + 1, model.m_cols / 2, model.m_cols, false);
    }
    return 1;
  }
};

namespace {

const VTermStateCallbacks kStateCallbacks = [] {
  VTermStateCallbacks c{};
  c.putglyph = &ScreenModel::Callbacks::putglyph;
  c.movecursor = &ScreenModel::Callbacks::movecursor;
  c.scrollrect = &ScreenModel::Callbacks::scrollrect;
  c.moverect = &ScreenModel::Callbacks::moverect;
  c.erase = &ScreenModel::Callbacks::erase;
  c.setpenattr = &ScreenModel::Callbacks::setpenattr;
  c.settermprop = &ScreenModel::Callbacks::settermprop;
  c.bell = &ScreenModel::Callbacks::bell;
  c.resize = &ScreenModel::Callbacks::resize;
  c.setlineinfo = &ScreenModel::Callbacks::setlineinfo;
  return c;
}();

}  // namespace

ScreenModel::ScreenModel(std::uint16_t rows, std::uint16_t cols) : m_rows(rows), m_cols(cols), m_state_rows(rows) {
  for (auto& buffer : m_buffers) buffer.assign(rows, Row(cols));
  m_vterm = vterm_new(rows, cols);
  if (!m_vterm) throw std::bad_alloc();
  vterm_set_utf8(m_vterm, 1);
  vterm_output_set_callback(m_vterm, &drop_output, nullptr);
  m_state = vterm_obtain_state(m_vterm);
  vterm_state_set_callbacks(m_state, &kStateCallbacks, this);
  vterm_state_reset(m_state, 1);
}

ScreenModel::~ScreenModel() {
  if (m_vterm) vterm_free(m_vterm);
}

namespace {

// Where the first repeat sequence (ESC "[" digits "b") starts in `bytes`, and its length.
std::pair<std::size_t, std::size_t> find_repeat(std::string_view bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x30 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F) {
      ++end;
    }
    const bool plain_parameters = end == at + 2 || (bytes[at + 2] >= '0' && bytes[at + 2] <= ';');
    if (end < bytes.size() && bytes[end] == 'b' && plain_parameters) return {at, end + 1 - at};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

void ScreenModel::feed(std::string_view bytes) {
  ++m_version;
  m_tracker.feed(bytes);
  // libvterm repeats the last character drawn for as long as the cursor has not moved on, which never
  // happens while nothing has been drawn yet: until then a repeat sequence would hang this thread (and
  // every reader of the screen behind its lock). A repeat of nothing draws nothing, so it is left out.
  while (!m_glyph_drawn && !bytes.empty()) {
    const auto [start, length] = find_repeat(bytes);
    if (start == std::string_view::npos) break;
    if (start > 0) m_bounds.write(m_vterm, bytes.substr(0, start));
    if (m_glyph_drawn) {
      bytes.remove_prefix(start);
      break;
    }
    bytes.remove_prefix(start + length);
  }
  if (!bytes.empty()) m_bounds.write(m_vterm, bytes);
}

void ScreenModel::resize(std::uint16_t rows, std::uint16_t cols) {
  ++m_version;
  m_bounds.resize(m_vterm, rows, cols);
  m_rows = rows;
  m_cols = cols;
  m_state_rows = rows;
}

ScreenModel::Cell* ScreenModel::cell_at(int row, int col) {
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return nullptr;
  return &grid()[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

CellPen ScreenModel::erased_pen() const {
  // The background shows through an erase as it does on a real terminal; the italic flag is kept as
  // libvterm's screen once kept it, so that the grid still matches it.
  CellPen pen;
  pen.bg = m_pen.bg;
  pen.italic = m_pen.italic;
  return pen;
}

void ScreenModel::erase(int start_row, int end_row, int start_col, int end_col, bool selective) {
  auto& rows = grid();
  const CellPen blank = erased_pen();
  end_col = std::min<int>(end_col, m_cols);
  for (int row = std::max(start_row, 0); row < m_state_rows && row < end_row && row < m_rows; ++row) {
    Row& cells = rows[static_cast<std::size_t>(row)];
    for (int col = std::max(start_col, 0); col < end_col; ++col) {
      Cell& cell = cells[static_cast<std::size_t>(col)];
      if (selective && cell.pen.protected_cell) continue;
      cell.chars[0] = 0;
      cell.pen = blank;
    }
  }
}

void ScreenModel::scroll(int start_row, int end_row, int start_col, int end_col, int downward, int rightward) {
  const int height = end_row - start_row;
  const bool full_width = start_col == 0 && end_col == m_cols;
  if (rightward == 0 && full_width && downward != 0 && std::abs(downward) < height && start_row >= 0 &&
      end_row <= m_rows) {
    // Whole rows change places; only the rows that come in blank are written.
    auto& rows = grid();
    const auto first = rows.begin() + start_row;
    const auto last = rows.begin() + end_row;
    if (downward > 0) {
      std::rotate(first, first + downward, last);
      erase(end_row - downward, end_row, start_col, end_col, false);
    } else {
      std::rotate(first, last + downward, last);
      erase(start_row, start_row - downward, start_col, end_col, false);
    }
    return;
  }
  VTermRect rect{start_row, end_row, start_col, end_col};
  vterm_scroll_rect(rect, downward, rightward, &Callbacks::moverect, &Callbacks::erase, this);
}

bool ScreenModel::row_is_blank(int row) const {
  const Row& cells = grid()[static_cast<std::size_t>(row)];
  return std::all_of(cells.begin(), cells.end(), [](const Cell& cell) { return cell.chars[0] == 0; });
}

void ScreenModel::resize_grids(int new_rows, int new_cols, int* delta_row) {
  const int old_rows = m_rows;
  const int old_cols = m_cols;
  m_state_rows = new_rows;
  if (!m_alternate && new_rows < old_rows) {
    // Fewer rows: the text moves up as far as needed to keep the cursor's row and every written row
    // below it, the rows at the top being lost.
    VTermPos cursor{};
    vterm_state_get_cursorpos(m_state, &cursor);
    int row = old_rows - 1;
    for (; row >= new_rows; --row) {
      if (!row_is_blank(row) || cursor.row == row) break;
    }
    const int first_blank_row = row + 1;
    if (first_blank_row > new_rows) {
      scroll(0, old_rows, 0, old_cols, first_blank_row - new_rows, 0);
      // The cursor moves up with the text, but never above the top row: libvterm would leave it at a
      // negative row and later draw outside the grid.
      *delta_row -= std::min(first_blank_row - new_rows, cursor.row + *delta_row);
    }
  }
  Cell blank;
  blank.pen = erased_pen();
  for (auto& buffer : m_buffers) {
    buffer.resize(static_cast<std::size_t>(new_rows), Row(static_cast<std::size_t>(new_cols), blank));
    for (Row& cells : buffer) cells.resize(static_cast<std::size_t>(new_cols), blank);
  }
  m_rows = static_cast<std::uint16_t>(new_rows);
  m_cols = static_cast<std::uint16_t>(new_cols);
}

ScreenCell ScreenModel::cell(int row, int col) const {
  ScreenCell out;
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return out;
  const Cell& raw = grid()[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (raw.chars[0] == kSecondHalf) {
    out.second_half = true;
    return out;
  }
  for (std::size_t i = 0; i < raw.chars.size() && raw.chars[i] != 0; ++i) append_utf8(out.text, raw.chars[i]);
  out.pen = raw.pen;
  return out;
}

void ScreenModel::copy_cells(std::vector<Cell>& out) const {
  const std::size_t cols = m_cols;
  out.assign(static_cast<std::size_t>(m_rows) * cols, Cell{});
  const auto& rows = grid();
  for (std::size_t row = 0; row < m_rows && row < rows.size(); ++row) {
    std::copy_n(rows[row].begin(), std::min(rows[row].size(), cols),
                out.begin() + static_cast<std::ptrdiff_t>(row * cols));
  }
}

int ScreenModel::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(m_state, &pos);
  return pos.row;
}

int ScreenModel::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(m_state, &pos);
  return pos.col;
}

}  // namespace zolt::terminals
