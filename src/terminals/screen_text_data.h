// ScreenText, the visible rows of a terminal as text: a plain record apart from the screen reading
// itself, so that code which only reads the rows (the agent screen classifier) needs no terminal code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolt::terminals {

struct ScreenText {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor;  // (row, column); none while hidden
  std::vector<std::string> lines;                                 // without trailing white space
  std::vector<std::string> plain_lines;                           // faint characters as spaces
};

}  // namespace zolt::terminals
