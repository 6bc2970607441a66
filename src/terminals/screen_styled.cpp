/*
 * Answers a batch of screen requests as JSON. Each terminal asked for is looked up, its cells are
 * copied into a ScreenCopy under its screen lock, and the JSON is built from that copy once the
 * lock is released. Rows are cut into runs of cells that look alike, and a StyleTable shared by
 * the rows of one screen numbers each look, so the style list can be written only after the rows.
 * The version a caller sends along decides between a full answer and a short unchanged one.
 */
#include "terminals/screen_styled.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "base/json_convert.h"
#include "base/unicode.h"

namespace zolt::terminals {

namespace {

using Cell = ScreenModel::Cell;

// A space that the program printed has ' ' as its first code point and so does not count here;
// plain_blank tests for it separately.
bool never_written(const Cell& cell) {
  return cell.chars[0] == 0;
}

// The right half of the wide character just before it, which the character already covers. A half
// whose character was overwritten by a narrow one or erased is a blank column of its own.
bool covered_half(const Cell* cells, std::size_t col) {
  // Column 0 has no cell before it in its row, so the test must come before the read of cells[col
  // - 1].
  if (!cells[col].second_half() || col == 0) return false;
  const Cell& before = cells[col - 1];
  return !never_written(before) && !before.second_half() && before.pen.wide;
}

// A column that shows no character: a cell never written, an erased one or a stray half.
bool blank_cell(const Cell& cell) {
  return never_written(cell) || cell.second_half();
}

// How a cell shows. A cell with no character shows only its background: the italic flag an erase
// leaves there is invisible, and keeping it would break runs and trailing blanks for nothing.
CellPen shown_pen(const Cell& cell) {
  if (!blank_cell(cell)) return cell.pen;
  CellPen pen;
  pen.bg = cell.pen.bg;
  return pen;
}

// Left out at the end of a row: nothing there differs from the default background.
bool plain_blank(const Cell* cells, std::size_t col) {
  // Lets the trimming in row_json step over the half to the wide character itself, which stops it.
  // With a wide character in columns 4 and 5 of 6, the end goes from 6 to 5 and the character is
  // kept.
  if (covered_half(cells, col)) return true;
  const Cell& cell = cells[col];
  // A space followed by a second code point, such as a combining mark, shows something and is not
  // blank.
  const bool blank = blank_cell(cell) || (cell.chars[0] == ' ' && cell.chars[1] == 0);
  // A printed space keeps its whole pen here, so an underlined or coloured one at the end of a row
  // is not trimmed.
  return blank && shown_pen(cell).style_bits() == CellPen{}.style_bits();
}

// A blank cell still adds one space, so that the text after it keeps its column.
void append_text(std::string& out, const Cell& cell) {
  if (blank_cell(cell)) {
    out += ' ';
    return;
  }
  // The code points end at the first 0, or at the end of the array when the cell is full, so both
  // tests are needed.
  for (std::size_t i = 0; i < cell.chars.size() && cell.chars[i] != 0; ++i) base::append_utf8(out, cell.chars[i]);
}

// Expects a colour that is not the default one, as style_json checks first. An indexed colour
// becomes a number and other kinds six hex digits, padded with zeros: a value of 255 gives
// "#0000ff".
Json colour_json(std::uint32_t colour) {
  if (colour_kind(colour) == ColourKind::Indexed) return colour_value(colour);
  return fmt::format("#{:06x}", colour_value(colour));
}

Json style_json(const CellPen& pen) {
  Json style = Json::object();
  if (colour_kind(pen.fg) != ColourKind::Default) style["fg"] = colour_json(pen.fg);
  if (colour_kind(pen.bg) != ColourKind::Default) style["bg"] = colour_json(pen.bg);
  if (pen.bold) style["bold"] = true;
  if (pen.italic) style["faint"] = true;
  if (pen.underline) style["underline"] = true;
  if (pen.reverse) style["inverse"] = true;
  if (pen.strike) style["strike"] = true;
  return style;
}

// The distinct styles of one screen, numbered in the order they are first met.
class StyleTable {
 public:
  int index_of(const CellPen& pen) {
    // The size of m_pens is the next free index, and both containers grow together only when the
    // style is new. The third distinct style gets 2, and meeting it again returns 2 without adding
    // a pen.
    const auto [found, added] = m_index.try_emplace(pen.style_bits(), static_cast<int>(m_pens.size()));
    if (added) m_pens.push_back(pen);
    return found->second;
  }
  Json json() const {
    Json styles = Json::array();
    for (const auto& pen : m_pens) styles.push_back(style_json(pen));
    return styles;
  }

 private:
  std::unordered_map<std::uint64_t, int> m_index;
  std::vector<CellPen> m_pens;
};

Json row_json(const Cell* cells, std::size_t cols, StyleTable& styles) {
  std::size_t end = cols;
  while (end > 0 && plain_blank(cells, end - 1)) --end;
  Json runs = Json::array();
  std::string text;
  // The bits of a real style could be 0 too, so it is run_style below 0 that says no run is open
  // yet.
  std::uint64_t run_bits = 0;
  int run_style = -1;
  for (std::size_t col = 0; col < end; ++col) {
    // The wide character before it is already in the text, so the half adds no space and does not
    // end the run.
    if (covered_half(cells, col)) continue;
    const Cell& cell = cells[col];
    const CellPen pen = shown_pen(cell);
    if (run_style < 0 || pen.style_bits() != run_bits) {
      if (run_style >= 0) runs.push_back(Json::array({std::move(text), run_style}));
      // A moved-from string has no specified content, so it is emptied before the next run uses
      // it.
      text.clear();
      run_bits = pen.style_bits();
      run_style = styles.index_of(pen);
    }
    append_text(text, cell);
  }
  // The last run has no change of style after it to close it. Cells "ab" in one style and "c" in
  // another give [["ab", 0], ["c", 1]] on a fresh table; a row of plain blanks gives an empty
  // list.
  if (run_style >= 0) runs.push_back(Json::array({std::move(text), run_style}));
  return runs;
}

}  // namespace

void copy_screen(const ScreenModel& screen, ScreenCopy& out) {
  out.version = screen.version();
  out.rows = screen.rows();
  out.cols = screen.cols();
  screen.copy_cells(out.cells);
  out.cursor_row = screen.cursor_row();
  out.cursor_col = screen.cursor_col();
  out.cursor_visible = screen.cursor_visible();
}

Json styled_screen_json(const ScreenCopy& copy) {
  StyleTable styles;
  Json rows = Json::array();
  const std::size_t cols = copy.cols;
  // Stops at the last row that the copied cells hold in full: with 3 rows of 80 columns but 200
  // cells, two rows are written, since 240 is more than 200.
  for (std::size_t row = 0; row < copy.rows && (row + 1) * cols <= copy.cells.size(); ++row) {
    rows.push_back(row_json(copy.cells.data() + row * cols, cols, styles));
  }
  Json out = Json::object();
  out["version"] = copy.version;
  out["cols"] = copy.cols;
  out["rows"] = std::move(rows);
  out["styles"] = styles.json();
  out["cursor"] = Json{{"row", copy.cursor_row}, {"col", copy.cursor_col}, {"visible", copy.cursor_visible}};
  return out;
}

std::expected<ScreenAsk, std::string> ScreenAsk::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "a map"));
  ScreenAsk ask;
  auto id = base::json_field<std::uint32_t>(value, "id");
  if (!id) return std::unexpected(std::move(id).error());
  ask.id = *id;
  auto version = base::json_field<std::optional<std::uint64_t>>(value, "version");
  if (!version) return std::unexpected(std::move(version).error());
  // An ask that carries no version counts as version 0, the mark for a caller that has no screen
  // yet.
  ask.version = version->value_or(0);
  return ask;
}

Result<Json> terminal_screens(TerminalTable& table, const std::vector<ScreenAsk>& asks,
                              std::optional<bool> input_elsewhere) {
  // Checked before the table is touched, so a refused batch leaves no trace in the pace or the
  // notices.
  if (asks.size() > kMaxScreensAsked) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("at most {} terminal screens can be read at once, not {}", kMaxScreensAsked, asks.size())));
  }
  const auto now = PaceClock::now();
  if (input_elsewhere) table.input_elsewhere->note(*input_elsewhere, now);
  Json screens = Json::array();
  ScreenCopy copy;
  for (const auto& ask : asks) {
    Json entry = Json::object();
    entry["id"] = ask.id;
    const auto session = terminal_get(table, ask.id);
    if (!session) {
      entry["gone"] = true;
      screens.push_back(std::move(entry));
      continue;
    }
    (*session)->pace->note_shown(now);
    std::uint64_t version = 0;
    {
      // The version, the cells and the arming of the notice belong to one moment: if the lock were
      // released between them, the cells could be newer than the version sent with them.
      std::lock_guard lock((*session)->screen_lock);
      version = (*session)->screen.version();
      if (version != ask.version) copy_screen((*session)->screen, copy);
      (*session)->screen_notice.arm(version);
    }
    // Must be the same test as under the lock. The copy is shared by all asks, so after a skipped
    // copy it may still hold the screen of an earlier terminal.
    if (version == ask.version) {
      entry["version"] = version;
      entry["unchanged"] = true;
    } else {
      entry.update(styled_screen_json(copy));
    }
    screens.push_back(std::move(entry));
  }
  return Json{{"screens", std::move(screens)}};
}

}  // namespace zolt::terminals
