#include "terminals/screen_model.h"

#include "base/unicode.h"
#include "terminals/screen_reflow.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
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
    // A glyph at the start of a row that follows the last one without a cursor move between them:
    // libvterm wrapped the line there.
    GlyphChain& chain = model.m_chain;
    if (chain.live && pos.col == 0 && !(pos.row == chain.row && pos.col == chain.col) &&
        !(pos.row == chain.next_row && pos.col == chain.next_col)) {
      model.line(pos.row).continued = true;
    }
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
    if (info->width > 0) {
      chain.live = true;
      chain.row = pos.row;
      chain.col = pos.col;
      chain.next_row = pos.row;
      // At the right edge the cursor stays on the glyph until the next one wraps.
      chain.next_col = std::min(pos.col + info->width, model.m_cols - 1);
    }
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    GlyphChain& chain = self(user).m_chain;
    if (pos.row != chain.next_row || pos.col != chain.next_col) chain.live = false;
    return 0;
  }

  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    self(user).scroll(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
    return 1;
  }

  static int moverect(VTermRect dest, VTermRect src, void* user) {
    ScreenModel& model = self(user);
    const int cols = src.end_col - src.start_col;
    const int downward = src.start_row - dest.start_row;
    const int grid_rows = model.m_rows;
    const int grid_cols = model.m_cols;
    const auto move_row = [&](int row) {
      // libvterm can hand over rectangles outside the grid after some odd sequences; those cells
      // are left alone rather than written out of bounds.
      if (row < 0 || row >= grid_rows || row + downward < 0 || row + downward >= grid_rows || cols <= 0 ||
          dest.start_col < 0 || src.start_col < 0 || dest.start_col + cols > grid_cols ||
          src.start_col + cols > grid_cols) {
        return;
      }
      model.line(row).settle();
      model.line(row + downward).settle();
      // memmove: source and destination overlap when the move is sideways within one row.
      std::memmove(&model.line(row).cells[static_cast<std::size_t>(dest.start_col)],
                   &model.line(row + downward).cells[static_cast<std::size_t>(src.start_col)],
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
    self(user).resize_grids(rows, cols, &delta->row, &delta->col);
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

ScreenModel::ScreenModel(std::uint16_t rows, std::uint16_t cols, Rewrap rewrap)
    : m_rows(rows), m_cols(cols), m_state_rows(rows), m_rewrap(rewrap) {
  for (auto& buffer : m_buffers) buffer.assign(rows, Row{std::vector<Cell>(cols), false});
  reset_order();
  m_vterm = vterm_new(rows, cols);
  if (!m_vterm) throw std::bad_alloc();
  vterm_set_utf8(m_vterm, 1);
  vterm_output_set_callback(m_vterm, &drop_output, nullptr);
  m_state = vterm_obtain_state(m_vterm);
  vterm_state_set_callbacks(m_state, &kStateCallbacks, this);
  vterm_state_reset(m_state, 1);
  m_scanner.resized(rows);
}

ScreenModel::~ScreenModel() {
  if (m_vterm) vterm_free(m_vterm);
}

void ScreenModel::Row::settle(std::size_t end) {
  if (lazy_from == kSettled) return;
  const std::size_t stop = std::min(end, cells.size());
  if (stop <= lazy_from) return;
  Cell blank;
  blank.pen = lazy_pen;
  std::fill(cells.begin() + lazy_from, cells.begin() + static_cast<std::ptrdiff_t>(stop), blank);
  lazy_from = stop >= cells.size() ? kSettled : static_cast<std::uint32_t>(stop);
}

void ScreenModel::Row::prepare_write(std::size_t first, std::size_t end) {
  if (lazy_from == kSettled || end <= lazy_from) return;
  settle(first);
  lazy_from = end >= cells.size() ? kSettled : static_cast<std::uint32_t>(end);
}

void ScreenModel::Row::blank_from(std::size_t first, CellPen pen) {
  if (first >= cells.size()) return;
  settle(first);
  lazy_from = static_cast<std::uint32_t>(first);
  lazy_pen = pen;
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
    if (start > 0) write(bytes.substr(0, start));
    if (m_glyph_drawn) {
      bytes.remove_prefix(start);
      break;
    }
    // The scanner still reads the sequence, so that it knows where the parser stands.
    (void)m_scanner.next_run(bytes.substr(start, length), 0);
    bytes.remove_prefix(start + length);
  }
  if (!bytes.empty()) write(bytes);
  if (m_scanner.scrollback_erases() != m_scrollback_erases) {
    m_scrollback_erases = m_scanner.scrollback_erases();
    m_above.clear();
  }
}

namespace {

// ESC [ row ; col H for a 0-based position, without going through printf for every run.
std::string_view cursor_move(int row, int col) {
  thread_local char text[24];
  char* at = text;
  *at++ = '\x1b';
  *at++ = '[';
  at = std::to_chars(at, text + sizeof text, row + 1).ptr;
  *at++ = ';';
  at = std::to_chars(at, text + sizeof text, col + 1).ptr;
  *at++ = 'H';
  return std::string_view(text, static_cast<std::size_t>(at - text));
}

// Shorter runs cost libvterm less than the cursor move that the fast path ends with.
constexpr std::size_t kMinPlainRun = 8;

}  // namespace

void ScreenModel::write(std::string_view bytes) {
  // Bytes go to libvterm in as few writes as possible: a combining mark written apart from the
  // character before it is not joined to it.
  std::size_t pending = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const PlainTextScanner::Run run = m_scanner.next_run(bytes, at);
    if (run.start == std::string_view::npos) break;
    at = run.end;
    if (run.end - run.start < kMinPlainRun || !m_scanner.plain(m_rows)) continue;
    m_bounds.write(m_vterm, bytes.substr(pending, run.start - pending));
    if (m_bounds.holding()) {
      pending = run.start;
      continue;
    }
    pending = draw_plain(bytes, run, at);
  }
  if (pending < bytes.size()) m_bounds.write(m_vterm, bytes.substr(pending));
}

void ScreenModel::feed_vterm(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(m_vterm, bytes.data(), bytes.size());
}

namespace {

// Rows kept above the main screen for rewrapping, in screens.
constexpr int kScreensAbove = 2;

// Whether the run of printable ASCII that ends at `end` is followed by CR LF and more of it.
bool joined_by_line_end(std::string_view bytes, std::size_t end) {
  return end + 2 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' &&
         static_cast<unsigned char>(bytes[end + 2]) >= 0x20 && static_cast<unsigned char>(bytes[end + 2]) < 0x7F;
}

}  // namespace

// The rows a line of `length` plain characters takes from column `col` on (a line that ends at the
// right edge takes no row more: the line end drops the pending wrap).
std::size_t ScreenModel::line_rows(std::size_t length, int col) const {
  const std::size_t cells = static_cast<std::size_t>(col) + length;
  return std::max<std::size_t>(1, (cells + m_cols - 1) / m_cols);
}

// Finds the run [start, end) drawn from column `col` and the runs joined to it by CR LF (each line
// read once, here), keeps them in m_plain_lines and answers the rows they take.
std::size_t ScreenModel::collect_plain_lines(std::string_view bytes, std::size_t start, std::size_t end, int col) {
  m_plain_lines.clear();
  m_plain_lines.emplace_back(start, end);
  std::size_t rows = line_rows(end - start, col);
  while (joined_by_line_end(bytes, end)) {
    start = end + 2;
    end = PlainTextScanner::printable_end(bytes, start);
    m_plain_lines.emplace_back(start, end);
    rows += line_rows(end - start, 0);
  }
  return rows;
}

// Puts a run of printable ASCII into the grid as libvterm would, one cell per character with the
// current pen, wrapping at the right edge and scrolling at the bottom, and answers where in `bytes`
// libvterm goes on. Runs joined by CR LF (a flood of lines) are drawn one after the other, the line
// ends too, and `scanned` moves past the last of them. libvterm draws the last run's last character
// itself (with what follows), after its cursor has been moved next to the rest, so that what it
// remembers of the last glyph (for a repeat, a combining mark or a wrap still to come) is as if it
// drew them all.
std::size_t ScreenModel::draw_plain(std::string_view bytes, PlainTextScanner::Run run, std::size_t& scanned) {
  VTermPos pos{};
  vterm_state_get_cursorpos(m_state, &pos);
  std::size_t i = run.start;
  std::size_t end = run.end;
  // Near the right edge the cursor may be waiting to wrap (after a wide character it waits on the
  // character's first column), which libvterm does not tell: its own drawing settles that.
  // So may it anywhere after a resize, until libvterm has drawn again.
  while ((m_wrap_unknown || pos.col >= m_cols - 2) && i + 2 < end) {
    feed_vterm(bytes.substr(i++, 1));
    m_wrap_unknown = false;
    vterm_state_get_cursorpos(m_state, &pos);
  }
  if (pos.row < 0 || pos.row >= m_rows || pos.col < 0 || pos.col >= m_cols - 2 || end - i < 2) return i;
  CellPen pen = m_pen;
  pen.protected_cell = m_scanner.protected_pen();
  pen.wide = false;
  int row = pos.row;
  int col = pos.col;
  bool moved = false;  // the cursor went to a new line after the last glyph
  Row* current = &line(row);
  // A line that the lines after it push out of everything kept (the screen and, on the main screen
  // with rewrapping, the rows kept above it) is never seen: its rows still move, its cells are not
  // written. A flood's batch holds hundreds of lines, of which a few screens' worth are kept.
  const std::size_t kept_rows =
      m_rows + (!m_alternate && m_rewrap == Rewrap::On ? static_cast<std::size_t>(kScreensAbove) * m_rows : 0);
  std::size_t rows_after = collect_plain_lines(bytes, i, end, col);
  std::size_t index = 0;  // of the line being drawn in m_plain_lines
  while (true) {
    // CR LF and more text: this run is drawn to its end, and the next one follows on the next line.
    const bool joined = index + 1 < m_plain_lines.size();
    const std::size_t last = joined ? end : end - 1;
    rows_after -= line_rows(end - i, col);
    const bool unseen = rows_after >= kept_rows;
    if (unseen) {
      // The unseen lines from here on (never the last one: nothing comes after it) move the rows only.
      // Once they would scroll the whole screen away, what they leave is a blank screen with the
      // cursor on its bottom row; the lines after them fill everything kept (the screen and the rows
      // above it) anew, so the rows those lines pushed up are gone too. They are not moved one by one.
      std::size_t advances = line_rows(end - i, col);
      std::size_t after = rows_after;
      std::size_t next = index + 1;
      for (; next < m_plain_lines.size(); ++next) {
        const auto [start, stop] = m_plain_lines[next];
        const std::size_t rows = line_rows(stop - start, 0);
        if (after - rows < kept_rows) break;
        after -= rows;
        advances += rows;
      }
      const std::size_t down = std::min(advances, static_cast<std::size_t>(m_rows - 1 - row));
      if (advances - down >= m_rows) {
        erase(0, m_rows, 0, m_cols, false);
        row = m_rows - 1;
        col = 0;
        current = &line(row);
        moved = true;
        rows_after = after;
        index = next;
        std::tie(i, end) = m_plain_lines[index];
        scanned = end;
        continue;
      }
    }
    if (i < last) moved = false;
    for (; i < last; ++i) {
      if (col == m_cols) {
        if (row == m_rows - 1) {
          scroll(0, m_rows, 0, m_cols, 1, 0);
        } else {
          ++row;
        }
        current = &line(row);
        current->continued = true;
        col = 0;
      }
      // The rest of this row in a loop of its own, free of the edge test.
      const std::size_t span = std::min(last - i, static_cast<std::size_t>(m_cols - col));
      if (!unseen) {
        current->prepare_write(static_cast<std::size_t>(col), static_cast<std::size_t>(col) + span);
        Cell* out = current->cells.data() + col;
        const char* in = bytes.data() + i;
        for (std::size_t k = 0; k < span; ++k) {
          out[k].chars[0] = static_cast<unsigned char>(in[k]);
          out[k].chars[1] = 0;
          out[k].pen = pen;
        }
      }
      i += span - 1;
      col += static_cast<int>(span);
    }
    if (!joined) break;
    // The line end as libvterm takes it on a plain screen: back to the left edge (a wrap that was
    // pending is dropped), then down a row, the whole screen scrolling at the bottom.
    col = 0;
    if (row == m_rows - 1) {
      scroll(0, m_rows, 0, m_cols, 1, 0);
    } else {
      ++row;
    }
    current = &line(row);
    moved = true;
    // The scanner stays where it is over a line end (CR and LF change nothing it follows); the next
    // run is the next line found above.
    std::tie(i, end) = m_plain_lines[++index];
    scanned = end;
  }
  // A run that filled its row to the edge: libvterm draws that cell again, so that it wraps next.
  if (col == m_cols) {
    --i;
    --col;
  }
  m_glyph_drawn = true;
  // After a line end with nothing drawn on the new line, the glyph drawn last is not next to the
  // cursor: what libvterm draws next there does not continue its line.
  m_chain = moved ? GlyphChain{} : GlyphChain{true, row, col - 1, row, col};
  if (row != pos.row || col != pos.col) feed_vterm(cursor_move(row, col));
  return i;
}

void ScreenModel::resize(std::uint16_t rows, std::uint16_t cols) {
  ++m_version;
  m_rewrap_cursor_row = -1;
  m_bounds.resize(m_vterm, rows, cols);
  m_rows = rows;
  m_cols = cols;
  m_state_rows = rows;
  if (m_rewrap_cursor_row >= 0 && !m_scanner.origin_mode()) {
    // The cursor goes where its place in its line now is (a move also ends a wrap that was pending).
    const int row = m_rewrap_cursor_row;
    const int col = m_rewrap_cursor_col;
    m_rewrap_cursor_row = -1;
    char move[24];
    const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, col + 1);
    feed_vterm(std::string_view(move, static_cast<std::size_t>(length)));
  }
}

ScreenModel::Cell* ScreenModel::cell_at(int row, int col) {
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return nullptr;
  Row& cells = line(row);
  cells.settle(static_cast<std::size_t>(col) + 1);
  return &cells.cells[static_cast<std::size_t>(col)];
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
  const CellPen blank = erased_pen();
  end_col = std::min<int>(end_col, m_cols);
  for (int row = std::max(start_row, 0); row < m_state_rows && row < end_row && row < m_rows; ++row) {
    Row& cells = line(row);
    const int first = std::max(start_col, 0);
    if (first == 0 && end_col >= m_cols && !selective) cells.continued = false;
    if (end_col <= first) continue;
    if (!selective && end_col >= m_cols) {
      // To the end of the row: only marked, blanked when drawn in or read.
      cells.blank_from(static_cast<std::size_t>(first), blank);
      continue;
    }
    if (!selective && blank.style_bits() == 0 && !blank.protected_cell) {
      cells.prepare_write(static_cast<std::size_t>(first), static_cast<std::size_t>(end_col));
      // Blank cells with the default pen are all zero bits: the whole span at once.
      std::memset(static_cast<void*>(&cells.cells[static_cast<std::size_t>(first)]), 0,
                  static_cast<std::size_t>(end_col - first) * sizeof(Cell));
      continue;
    }
    cells.settle(static_cast<std::size_t>(end_col));
    for (int col = first; col < end_col; ++col) {
      Cell& cell = cells.cells[static_cast<std::size_t>(col)];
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
    auto& rows = order();
    const auto first = rows.begin() + start_row;
    const auto last = rows.begin() + end_row;
    if (downward > 0) {
      if (start_row == 0 && !m_alternate && m_rewrap == Rewrap::On) {
        for (int row = 0; row < downward; ++row) keep_above(line(row));
      }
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
  const Row& shown = line(row);
  const std::size_t written = std::min<std::size_t>(shown.lazy_from, shown.cells.size());
  return std::all_of(shown.cells.begin(), shown.cells.begin() + static_cast<std::ptrdiff_t>(written),
                     [](const Cell& cell) { return cell.chars[0] == 0; });
}

bool ScreenModel::row_continued(int row) const {
  if (row < 0 || row >= m_rows) return false;
  return line(row).continued;
}

// `row` scrolls off the top: it goes above the screen, and its storage is swapped for that of the
// oldest row kept there (or a new one), which comes in at the bottom once the caller has blanked it.
void ScreenModel::keep_above(Row& row) {
  const std::size_t limit = static_cast<std::size_t>(kScreensAbove) * m_rows;
  if (m_above.size() >= limit) {
    Row recycled = std::move(m_above.front());
    m_above.pop_front();
    m_above.push_back(std::move(row));
    recycled.cells.resize(m_cols);
    recycled.blank_from(0, CellPen{});
    row = std::move(recycled);
    while (m_above.size() > limit) m_above.pop_front();
    return;
  }
  m_above.push_back(std::move(row));
  row = Row{std::vector<Cell>(m_cols), false};
}

void ScreenModel::resize_grids(int new_rows, int new_cols, int* delta_row, int* delta_col) {
  put_rows_in_order();
  const int old_rows = m_rows;
  const int old_cols = m_cols;
  m_state_rows = new_rows;
  m_scanner.resized(new_rows);
  m_wrap_unknown = true;
  if (m_rewrap == Rewrap::On) {
    VTermPos cursor{};
    vterm_state_get_cursorpos(m_state, &cursor);
    rewrap_main(new_rows, new_cols);
    if (m_rewrap_cursor_row >= 0) {
      *delta_row = m_rewrap_cursor_row - cursor.row;
      *delta_col = m_rewrap_cursor_col - cursor.col;
    }
  } else if (!m_alternate && new_rows < old_rows) {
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
  put_rows_in_order();  // the scroll above moved the order, not the rows
  Cell blank;
  blank.pen = erased_pen();
  for (std::size_t b = 0; b < m_buffers.size(); ++b) {
    auto& buffer = m_buffers[b];
    if (b == 0 && m_rewrap == Rewrap::On) continue;  // laid out anew above
    buffer.resize(static_cast<std::size_t>(new_rows), Row{std::vector<Cell>(static_cast<std::size_t>(new_cols), blank), false});
    for (Row& line : buffer) line.cells.resize(static_cast<std::size_t>(new_cols), blank);
  }
  m_rows = static_cast<std::uint16_t>(new_rows);
  m_cols = static_cast<std::uint16_t>(new_cols);
  reset_order();
}

void ScreenModel::reset_order() {
  for (std::size_t b = 0; b < m_buffers.size(); ++b) {
    m_order[b].resize(m_buffers[b].size());
    for (std::size_t i = 0; i < m_order[b].size(); ++i) m_order[b][i] = static_cast<std::uint16_t>(i);
  }
}

// Stores each buffer's rows in the order they show, for the resize that follows, every cell written
// out (the layout works on the cells themselves).
void ScreenModel::put_rows_in_order() {
  for (auto& buffer : m_buffers) {
    for (Row& row : buffer) row.settle();
  }
  for (Row& row : m_above) row.settle();
  for (std::size_t b = 0; b < m_buffers.size(); ++b) {
    std::vector<Row> ordered;
    ordered.reserve(m_buffers[b].size());
    for (const std::uint16_t index : m_order[b]) ordered.push_back(std::move(m_buffers[b][index]));
    m_buffers[b] = std::move(ordered);
  }
  reset_order();
}

// Lays the main screen (and the rows kept above it) out for the new size: lines rewrapped for the new
// width, the cursor's line and everything written below it kept at the bottom, the rows that no longer
// fit kept above. While the alternate screen shows, the main screen's cursor is libvterm's saved one,
// so the layout follows the written rows alone.
void ScreenModel::rewrap_main(int new_rows, int new_cols) {
  auto& main = m_buffers[0];
  const int old_cols = m_cols;
  VTermPos cursor{};
  vterm_state_get_cursorpos(m_state, &cursor);
  const int above = static_cast<int>(m_above.size());
  std::vector<Row> rows;
  rows.reserve(m_above.size() + main.size());
  for (Row& row : m_above) rows.push_back(std::move(row));
  for (Row& row : main) rows.push_back(std::move(row));
  m_above.clear();
  const bool cursor_here = !m_alternate;
  const bool after_glyph = cursor_here && m_chain.live && m_chain.row == cursor.row && m_chain.col == cursor.col &&
                           cursor.col == old_cols - 1;
  Reflowed laid = reflow_rows(std::move(rows), cursor_here ? above + cursor.row : -1, cursor.col, after_glyph,
                              old_cols, new_cols);
  const int total = static_cast<int>(laid.rows.size());
  const int first_shown = std::max(0, total - new_rows);
  const std::size_t keep = static_cast<std::size_t>(kScreensAbove) * static_cast<std::size_t>(new_rows);
  for (int r = std::max(0, first_shown - static_cast<int>(keep)); r < first_shown; ++r) {
    m_above.push_back(std::move(laid.rows[static_cast<std::size_t>(r)]));
  }
  main.clear();
  for (int r = first_shown; r < total; ++r) main.push_back(std::move(laid.rows[static_cast<std::size_t>(r)]));
  Cell blank;
  blank.pen = erased_pen();
  while (static_cast<int>(main.size()) < new_rows) {
    main.push_back(Row{std::vector<Cell>(static_cast<std::size_t>(new_cols), blank), false});
  }
  if (cursor_here && laid.cursor_row >= 0) {
    m_rewrap_cursor_row = std::clamp(laid.cursor_row - first_shown, 0, new_rows - 1);
    m_rewrap_cursor_col = std::clamp(laid.cursor_col, 0, new_cols - 1);
  }
  m_chain.live = false;
  reset_order();
}

ScreenCell ScreenModel::cell(int row, int col) const {
  ScreenCell out;
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return out;
  const Row& shown = line(row);
  if (shown.lazy(static_cast<std::size_t>(col))) {
    out.pen = shown.lazy_pen;
    return out;
  }
  const Cell& raw = shown.cells[static_cast<std::size_t>(col)];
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
  for (std::size_t row = 0; row < m_rows; ++row) {
    const Row& source = line(static_cast<int>(row));
    const std::size_t width = std::min(source.cells.size(), cols);
    const std::size_t written = std::min<std::size_t>(source.lazy_from, width);
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(row * cols);
    std::copy_n(source.cells.begin(), written, at);
    if (written < width) {
      Cell blank;
      blank.pen = source.lazy_pen;
      std::fill(at + static_cast<std::ptrdiff_t>(written), at + static_cast<std::ptrdiff_t>(width), blank);
    }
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
