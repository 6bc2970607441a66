// Screens for the screen-reading tests, written as rows of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminals/screen_text_data.h"

namespace zolt::agents::test {

// A rule row of `width` "─" characters.
inline std::string rule(std::size_t width = 40) {
  std::string out;
  for (std::size_t i = 0; i < width; ++i) out += "\u2500";
  return out;
}

// The rows as both `lines` and `plain_lines` (no faint text), the cursor hidden unless given.
inline terminals::ScreenText screen_of(std::vector<std::string> rows,
                                       std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor = std::nullopt) {
  terminals::ScreenText screen;
  screen.cursor = cursor;
  screen.lines = rows;
  screen.plain_lines = std::move(rows);
  return screen;
}

}  // namespace zolt::agents::test
