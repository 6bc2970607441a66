// The screens of terminals as styled rows, for views that draw the back end's screen instead of
// running an emulator of their own: runs of text, each with an index into the screen's styles, and a
// version so that an unchanged screen is answered in a few bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "terminals/screen_model.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

inline constexpr std::size_t kMaxScreensAsked = 64;

// What the styled rows are built from, copied out under the screen lock so that the answer is built
// after the lock is released.
struct ScreenCopy {
  std::uint64_t version = 0;
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::vector<ScreenModel::Cell> cells;  // the active buffer, row after row
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
};

// The caller holds the screen lock.
void copy_screen(const ScreenModel& screen, ScreenCopy& out);

// {"version", "cols", "rows", "styles", "cursor"}. Each row is a list of [text, style index] runs
// covering its cells from the left; trailing blanks of the default style are left out. A style has
// only the fields that are set: "fg"/"bg" (palette index or "#rrggbb"), "bold", "faint", "underline",
// "inverse", "strike".
Json styled_screen_json(const ScreenCopy& copy);

// One terminal the caller wants, with the version of the screen it already has (0: none).
struct ScreenAsk {
  std::uint32_t id = 0;
  std::uint64_t version = 0;
  static std::expected<ScreenAsk, std::string> from_json_value(const Json& value);
};

// {"screens": [...]}, one entry per ask in order: {"id", "gone": true} for a terminal that is not in
// the table, {"id", "version", "unchanged": true} when the version is the one asked with, else the
// id followed by the styled screen. InvalidInput for more than kMaxScreensAsked asks.
// Each terminal asked counts as shown for its output's pace (output_pace.h); `input_elsewhere`, when
// given, is the page's word for all terminals that the user works in something else now.
Result<Json> terminal_screens(TerminalTable& table, const std::vector<ScreenAsk>& asks,
                              std::optional<bool> input_elsewhere = std::nullopt);

}  // namespace zolt::terminals
