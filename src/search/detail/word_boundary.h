// Word boundaries as the pattern engine sees them ("\b" with Unicode properties), so that a
// whole-word literal can be confirmed around each of its hits without running the engine.
#pragma once

#include <cstddef>
#include <string_view>

namespace zolt::search::detail {

// Whether `text` (valid UTF-8) has a word boundary at byte `pos`: a word character on exactly one
// side, the edges of the text counting as non-word. Word characters are those the engine's "\w"
// matches; ASCII is answered from a table and anything else is asked of the engine itself.
bool is_word_boundary(std::string_view text, std::size_t pos);

// Whether the character that starts at `pos` is a word character (false at the end of the text).
bool is_word_at(std::string_view text, std::size_t pos);

// Whether the character that ends just before `pos` is a word character (false at the start).
bool is_word_before(std::string_view text, std::size_t pos);

}  // namespace zolt::search::detail
