// UTF-8 helpers: validation, lossy conversion and UTF-16 lengths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::base {

// Length of the valid UTF-8 sequence starting at text[pos], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The text with each invalid UTF-8 sequence replaced by one U+FFFD; valid bytes are unchanged.
std::string lossy_utf8(std::string_view text);

// How many bytes at the end of `text` form the start of a UTF-8 character that is not complete yet
// (0 to 3). Used by readers that must not split a character across two reads.
std::size_t incomplete_utf8_tail(std::string_view text);

// Appends the UTF-8 encoding of one code point; values past U+10FFFF append nothing.
void append_utf8(std::string& out, char32_t code_point);

// Number of UTF-16 code units the valid UTF-8 text takes.
std::size_t utf16_length(std::string_view text);

}  // namespace zolt::base
