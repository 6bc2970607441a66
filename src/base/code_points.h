// Walking UTF-8 text by Unicode scalar values, and Unicode white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zolt::base {

// One decoded character: its code point and its bytes in the text.
struct CodePoint {
  char32_t value = 0;
  std::string_view bytes;
};

// The characters of valid UTF-8 text (an invalid sequence comes out as U+FFFD over one byte).
std::vector<CodePoint> code_points(std::string_view text);

// Number of Unicode scalar values in the text.
std::size_t code_point_count(std::string_view text);

// Whether the character has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// C0 controls, DEL and the C1 controls (U+0000–U+001F, U+007F–U+009F).
inline bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace zolt::base
