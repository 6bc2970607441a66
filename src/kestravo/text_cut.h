// Trimming and cutting texts for logs and agent messages, never inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::kestravo {

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

// The trimmed text shortened to `n` characters.
std::string trimmed_cut(std::string_view text, std::size_t n);

// The last `max_bytes` bytes of the text, moved forward to the next character start when the cut falls
// inside a UTF-8 sequence.
std::string tail_bytes(std::string_view text, std::size_t max_bytes);

// "s" unless the count is 1.
inline const char* plural(std::size_t count) {
  return count == 1 ? "" : "s";
}

}  // namespace zolt::kestravo
