// The visible rows of a terminal's screen as text, for the interface, agent screen reading and the
// composer's paste check.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "terminals/screen_text_data.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

// The caller holds the screen lock.
ScreenText screen_lines(const ScreenModel& screen);

// The rows as `terminal_screen` answers them: spaces the program wrote are kept, cells never written
// at the end of a row are not.
std::vector<std::string> screen_rows(const ScreenModel& screen);

Result<ScreenText> terminal_screen_lines(TerminalTable& table, std::uint32_t id);
Result<std::vector<std::string>> terminal_screen(TerminalTable& table, std::uint32_t id);

// Whether bracketed paste is on, or why a multi-line text must not be pasted.
std::expected<bool, std::string> terminal_bracketed_paste_check(TerminalTable& table, std::uint32_t id,
                                                                std::string_view text);

}  // namespace zolt::terminals
