// Small text helpers the agent code shares: Unicode white space, trimming, quoting and byte cuts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::agents::detail {

// One decoded character: its code point and its byte length (invalid bytes decode as U+FFFD, length 1).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
};
Decoded decode_at(std::string_view text, std::size_t pos);

// Unicode White_Space.
bool is_white_space(char32_t code);
bool contains_white_space(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

// Unicode lower case (GLib's tables); invalid UTF-8 is replaced first.
std::string lower_case(std::string_view text);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view text);

// The text in double quotes with double quotes, backslashes and control characters escaped by a
// backslash ("\n", "\t", "\u{1b}"), as error messages show an outside value.
std::string quoted(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Splits at every `separator` (keeps empty pieces).
std::vector<std::string_view> split(std::string_view text, char separator);

// True for a UUID in the 36-character hyphenated form (8-4-4-4-12 hexadecimal digits, either case).
bool is_hyphenated_uuid(std::string_view text);

}  // namespace zolt::agents::detail
