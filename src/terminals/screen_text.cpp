/*
 * Reads a terminal's cell grid as plain text in two ways. screen_lines trims white space at the
 * end of each row and also builds a second version in which cells with the italic pen flag are
 * spaced out; screen_rows keeps printed spaces and fills only the gaps between written cells. The
 * functions that take a table and an id look up the session and hold its screen lock while they
 * read.
 */
#include "terminals/screen_text.h"

#include "base/unicode.h"

namespace zolt::terminals {

namespace {

void trim_end(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
}

// Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx), so the
// two bytes C3 A9 count as one character.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const unsigned char byte : text) count += (byte & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

ScreenText screen_lines(const ScreenModel& screen) {
  ScreenText out;
  for (int row = 0; row < screen.rows(); ++row) {
    std::string line;
    std::string plain;
    for (int col = 0; col < screen.cols(); ++col) {
      const ScreenCell cell = screen.cell(row, col);
      // The wide character's own cell has already given the text, so its second half must not add
      // a space.
      if (cell.second_half) continue;
      if (cell.text.empty()) {
        line += ' ';
        plain += ' ';
        continue;
      }
      line += cell.text;
      if (cell.pen.italic) {
        // One space per code point, not per byte, keeps both versions in step character by
        // character until their ends are trimmed.
        plain.append(character_count(cell.text), ' ');
      } else {
        plain += cell.text;
      }
    }
    trim_end(line);
    trim_end(plain);
    out.lines.push_back(std::move(line));
    out.plain_lines.push_back(std::move(plain));
  }
  if (screen.cursor_visible()) {
    out.cursor = std::make_pair(static_cast<std::uint16_t>(screen.cursor_row()),
                                static_cast<std::uint16_t>(screen.cursor_col()));
  }
  return out;
}

std::vector<std::string> screen_rows(const ScreenModel& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.rows(); ++row) {
    std::string text;
    int written_end = 0;  // the column after the last written cell
    for (int col = 0; col < screen.cols(); ++col) {
      const ScreenCell cell = screen.cell(row, col);
      if (cell.second_half || cell.text.empty()) continue;
      // Fills the gap of unwritten cells only once a written one follows, which is why such cells
      // at the end of a row leave nothing. With columns 0 and 4 written, three spaces are added at
      // column 4.
      text.append(static_cast<std::size_t>(col - written_end), ' ');
      text += cell.text;
      // A wide character covers the next column too.
      const bool wide = col + 1 < screen.cols() && screen.cell(row, col + 1).second_half;
      // A wide character at column 2 moves the end to 4, so text at column 4 follows directly;
      // counting one column would put a false space between them.
      written_end = col + (wide ? 2 : 1);
    }
    rows.push_back(std::move(text));
  }
  return rows;
}

Result<ScreenText> terminal_screen_lines(TerminalTable& table, std::uint32_t id) {
  const auto session = TRY(terminal_get(table, id));
  // Held until the returned text is complete, because screen_lines reads the cells one by one.
  std::lock_guard lock(session->screen_lock);
  return screen_lines(session->screen);
}

Result<std::vector<std::string>> terminal_screen(TerminalTable& table, std::uint32_t id) {
  const auto session = TRY(terminal_get(table, id));
  std::lock_guard lock(session->screen_lock);
  return screen_rows(session->screen);
}

std::expected<bool, std::string> terminal_bracketed_paste_check(TerminalTable& table, std::uint32_t id,
                                                                std::string_view text) {
  const auto session = terminal_get(table, id);
  if (!session) return std::unexpected(app_error_message(session.error()));
  bool on = false;
  {
    std::lock_guard lock((*session)->screen_lock);
    on = (*session)->screen.modes().bracketed_paste;
  }
  // Text without a line feed passes in either mode, and the result then tells the caller which
  // mode is on. Only multi-line text with the mode off is refused.
  if (text.find('\n') == std::string_view::npos || on) return on;
  return std::unexpected(
      std::string("the agent has not enabled bracketed paste, so a multi-line message would be submitted line by line"));
}

}  // namespace zolt::terminals
