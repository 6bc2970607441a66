/*
 * Reads an agent's terminal screen as rows of text and decides whether it shows an input prompt,
 * typed text, a dialog or work in progress. The engine picks a finder, which looks for the lowest
 * row led by that engine's prompt glyph and answers with a row range or the reason there is none.
 * Classification combines that answer with marker phrases found in the lower-cased rows, and takes
 * the text of the range to tell an empty prompt from a filled one. The functions keep no state,
 * and row ranges exclude their end.
 */
#include "agents/screen_reading.h"

#include <algorithm>
#include <array>
#include <optional>

#include "agents/detail/text.h"

namespace zolt::agents {
namespace {

constexpr std::string_view kClaudeGlyph = "\u276f";  // ❯
constexpr std::string_view kCodexGlyph = "\u203a";   // ›
// The markers are written in lower case because they are searched for in lowered rows.
constexpr std::string_view kWorkingMarker = "esc to interrupt";
// Checked in this order: the first one found names the dialog.
constexpr std::array<std::string_view, 10> kDialogMarkers = {"enter to confirm",
                                                             "esc to cancel",
                                                             "press enter to continue",
                                                             "do you want to",
                                                             "do you trust",
                                                             "would you like to",
                                                             "(y/n)",
                                                             "[y/n]",
                                                             "allow command",
                                                             "approve"};
constexpr std::size_t kSnippetChars = 40;
// How far around a numbered codex option another numbered row makes it a menu.
constexpr std::size_t kMenuRowsAbove = 6;
// Serves as an exclusive end, so six rows below the option are looked at, as many as above it.
constexpr std::size_t kMenuRowsBelow = 7;
// Rows of output below a codex "›" row beyond which it is an old prompt in the transcript.
constexpr std::size_t kMostRowsBelowInput = 4;

bool is_blank(std::string_view row) {
  return detail::trim(row).empty();
}

// The number of leading white-space characters (not bytes).
std::size_t leading_white_space(std::string_view row) {
  // What trimming removed from the front is measured in bytes, then counted in characters: two
  // blanks before a glyph give 2.
  return detail::char_count(row.substr(0, row.size() - detail::trim_start(row).size()));
}

// The text after the first `count` characters.
std::string_view drop_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Steps by decoded length so that a multi-byte glyph counts as one; a count beyond the text
  // leaves an empty view.
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) pos += detail::decode_at(text, pos).length;
  return text.substr(pos);
}

// The first `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count) {
  return text.substr(0, text.size() - drop_chars(text, count).size());
}

std::string join_views(const std::vector<std::string_view>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

bool begins_with_glyph(std::string_view row, std::string_view glyph) {
  return detail::trim_start(row).starts_with(glyph);
}

// One or more ASCII digits followed by `after`.
bool begins_with_number(std::string_view text, std::string_view after) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && text.substr(digits).starts_with(after);
}

// The lowest row (searching upward) that begins with the glyph, or none.
std::optional<std::size_t> last_glyph_row(const std::vector<std::string>& lines, std::string_view glyph) {
  // Testing before the decrement lets the unsigned index reach row 0 and stop there, and an empty
  // screen ends at once.
  for (std::size_t row = lines.size(); row-- > 0;) {
    if (begins_with_glyph(lines[row], glyph)) return row;
  }
  return std::nullopt;
}

InputLocation input(std::size_t first, std::size_t end) {
  return {InputLocation::Kind::Input, first, end};
}
InputLocation selection(std::size_t row) {
  return {InputLocation::Kind::Selection, row, row + 1};
}
InputLocation absent() {
  return {InputLocation::Kind::Absent, 0, 0};
}

InputLocation find_claude_input(const std::vector<std::string>& lines) {
  // Only the lowest glyph row counts, so glyphs further up the screen do not affect the result.
  const auto prompt = last_glyph_row(lines, kClaudeGlyph);
  if (!prompt) return absent();
  const std::size_t p = *prompt;
  // A "❯" that does not open a ruled box marks the chosen option of a menu.
  if (p == 0 || !is_rule_line(lines[p - 1])) return selection(p);
  // The box runs to the next rule row, which is left out: a glyph in row 10 and a rule in row 13
  // give rows 10 to 12.
  for (std::size_t row = p + 1; row < lines.size(); ++row) {
    if (is_rule_line(lines[row])) return input(p, row);
  }
  // Without a closing rule only the glyph's own row is taken, so unrelated rows below are not read
  // as input.
  return input(p, p + 1);
}

bool numbered_row_near(const std::vector<std::string>& lines, std::size_t p) {
  // The row numbers are unsigned, so the window is clamped at the top instead of wrapping below
  // zero.
  const std::size_t from = p >= kMenuRowsAbove ? p - kMenuRowsAbove : 0;
  const std::size_t to = std::min(p + kMenuRowsBelow, lines.size());
  for (std::size_t row = from; row < to; ++row) {
    // The blank after the dot is required, so a row that starts with "3.14" makes no menu.
    if (row != p && begins_with_number(detail::trim_start(lines[row]), ". ")) return true;
  }
  return false;
}

InputLocation find_codex_input(const std::vector<std::string>& lines) {
  const auto prompt = last_glyph_row(lines, kCodexGlyph);
  if (!prompt) return absent();
  const std::size_t p = *prompt;
  const std::string_view after = detail::trim_start(detail::trim_start(lines[p]).substr(kCodexGlyph.size()));
  // Both signs are needed: a typed "1. fix this" with no other numbered row nearby stays input,
  // while "› 1. Yes" above "2. No" is a menu.
  if (begins_with_number(after, ".") && numbered_row_near(lines, p)) return selection(p);
  const std::string_view trimmed = detail::trim(lines[p]);
  // The glyph must stand alone or be followed by a space; a row where other text touches it is not
  // taken as the prompt.
  if (trimmed != kCodexGlyph && !trimmed.starts_with(std::string(kCodexGlyph) + " ")) return absent();
  // The input continues over indented rows; it ends at a blank row, a rule or unindented text.
  std::size_t stop = p + 1;
  // The blank test comes first, which also guarantees that the row has a first character to look
  // at.
  while (stop < lines.size() && !is_blank(lines[stop]) && !is_rule_line(lines[stop]) && lines[stop][0] == ' ') {
    ++stop;
  }
  if (stop == lines.size()) return input(p, stop);
  std::size_t below = 0;
  // Blank and rule rows are not counted: four rows of text below still leave a live input, a fifth
  // makes it absent.
  for (std::size_t row = stop; row < lines.size(); ++row) {
    if (!is_blank(lines[row]) && !is_rule_line(lines[row])) ++below;
  }
  // Much output under the "›" row means it is an earlier prompt scrolled up, not the live input.
  if (below > kMostRowsBelowInput) return absent();
  return input(p, stop);
}

std::string quoted_plain(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string_view agent_screen_class_name(AgentScreenClass screen_class) {
  switch (screen_class) {
    case AgentScreenClass::Prompt:
      return "prompt";
    case AgentScreenClass::Typed:
      return "typed";
    case AgentScreenClass::Dialog:
      return "dialog";
    case AgentScreenClass::Busy:
      return "busy";
    case AgentScreenClass::Unknown:
      break;
  }
  return "unknown";
}

ScreenReading classify_agent_screen(std::string_view engine, const terminals::ScreenText& screen) {
  const InputLocation location = find_input_line(engine, screen.lines);
  // Leaves before any row is examined, so the switch below normally meets only the other three
  // kinds.
  if (location.kind == InputLocation::Kind::Unsupported) {
    return {"no screen signatures for this engine", AgentScreenClass::Unknown};
  }
  std::vector<std::string> lowered;
  lowered.reserve(screen.lines.size());
  bool working = false;
  for (const auto& row : screen.lines) {
    lowered.push_back(detail::lower_case(row));
    // The marker counts on whichever row it appears, but the switch decides whether it outranks
    // what else is on screen.
    if (lowered.back().find(kWorkingMarker) != std::string::npos) working = true;
  }
  const ScreenReading busy{"working: " + quoted_plain(kWorkingMarker) + " on screen", AgentScreenClass::Busy};

  switch (location.kind) {
    // A highlighted option wins even over the working marker. The snippet keeps the glyph, since
    // the whole trimmed row is quoted.
    case InputLocation::Kind::Selection:
      return {"dialog: " + quoted_plain(screen_snippet(detail::trim(screen.lines[location.first]))) + " is selected",
              AgentScreenClass::Dialog};
    case InputLocation::Kind::Absent:
      // The marker loop is the outer one, so list order beats screen position: "enter to confirm"
      // at the bottom is named before "approve" at the top.
      for (const auto marker : kDialogMarkers) {
        for (const auto& row : lowered) {
          if (row.find(marker) != std::string::npos) {
            return {"dialog: " + quoted_plain(marker) + " on screen", AgentScreenClass::Dialog};
          }
        }
      }
      // Without an input row, a dialog phrase outranks the working marker, so this is reached only
      // when no phrase was found.
      if (working) return busy;
      return {"input prompt not recognised", AgentScreenClass::Unknown};
    case InputLocation::Kind::Input: {
      // Work in progress hides text already typed. Dialog phrases are not searched once an input
      // row is found, so typed text that contains one stays "typed".
      if (working) return busy;
      const std::string text = input_line_text(engine, screen, location.first, location.end);
      if (text.empty()) return {"input prompt on screen", AgentScreenClass::Prompt};
      return {"the input line already holds " + quoted_plain(screen_snippet(text)), AgentScreenClass::Typed};
    }
    case InputLocation::Kind::Unsupported:
      break;
  }
  return {"no screen signatures for this engine", AgentScreenClass::Unknown};
}

InputLocation find_input_line(std::string_view engine, const std::vector<std::string>& lines) {
  // The engine name must match exactly, in lower case; any other name is unsupported.
  if (engine == "claude") return find_claude_input(lines);
  if (engine == "codex") return find_codex_input(lines);
  return {InputLocation::Kind::Unsupported, 0, 0};
}

std::string input_line_text(std::string_view engine, const terminals::ScreenText& screen, std::size_t first,
                            std::size_t end) {
  std::string text = join_screen_lines(screen, first, end);
  // Only a one-row Claude input with a known cursor can be a suggestion; anything else is returned
  // as read.
  if (text.empty() || end != first + 1 || engine != "claude" || !screen.cursor) return text;
  // Claude Code shows a suggestion ("Try "…"") in an empty box; the cursor then still sits where
  // typing starts, right after the prompt glyph and its space.
  const std::string_view row = first < screen.lines.size() ? std::string_view(screen.lines[first]) : "";
  // Columns count from zero: with no indent the glyph is in column 0, its space in column 1, and
  // typing starts in column 2.
  const std::size_t typing_column = (is_blank(row) ? 0 : leading_white_space(row)) + 2;
  const auto [cursor_row, cursor_column] = *screen.cursor;
  // If the user had typed the same words, the cursor would normally stand further right, so the
  // text is dropped only while the cursor is at the start.
  if (cursor_row == first && cursor_column == typing_column && text.starts_with("Try \"") &&
      text.find('\n') == std::string::npos) {
    return {};
  }
  return text;
}

std::string join_screen_lines(const terminals::ScreenText& screen, std::size_t first, std::size_t end) {
  // A row past the end reads as empty, so a range that exceeds the screen, or a shorter
  // `plain_lines`, cannot index out of bounds.
  const auto row_of = [](const std::vector<std::string>& rows, std::size_t row) -> std::string_view {
    return row < rows.size() ? std::string_view(rows[row]) : std::string_view();
  };
  const std::string_view top = row_of(screen.lines, first);
  // The leading white space and the glyph after it.
  const std::size_t skip = (is_blank(top) ? 0 : leading_white_space(top)) + 1;
  std::vector<std::string_view> pieces;
  // The indent is measured on `lines` but the text is cut from `plain_lines`, so this relies on
  // both having the same leading characters in that row.
  pieces.push_back(detail::trim(drop_chars(row_of(screen.plain_lines, first), skip)));
  for (std::size_t row = first + 1; row < end; ++row) pieces.push_back(detail::trim(row_of(screen.plain_lines, row)));
  // "❯ fix" above "  the bug" gives "fix\nthe bug"; the outer trim removes line feeds left by
  // empty rows at either end.
  return std::string(detail::trim(join_views(pieces, "\n")));
}

bool is_rule_line(std::string_view row) {
  const std::string_view trimmed = detail::trim(row);
  // The minimum of 20 characters keeps short dashes in output from counting as a border, and also
  // turns away blank rows.
  if (detail::char_count(trimmed) < 20) return false;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const auto decoded = detail::decode_at(trimmed, pos);
    // One other character is enough to refuse the row, so a border with a title in it is no rule.
    if (decoded.code != 0x2500 && decoded.code != 0x2501) return false;
    pos += decoded.length;
  }
  return true;
}

std::string screen_snippet(std::string_view text) {
  // Runs of white space, line feeds included, shrink to one blank, so a text of several rows fits
  // on one line of a message.
  const std::string joined = join_views(detail::split_white_space(text), " ");
  if (detail::char_count(joined) <= kSnippetChars) return joined;
  // A text of 40 characters is returned whole; one of 41 is cut to 40 and gets the ellipsis.
  return std::string(first_chars(joined, kSnippetChars)) + "\u2026";
}

}  // namespace zolt::agents
