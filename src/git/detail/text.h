// Small text helpers of the git code: trimming, line splitting and the number readers git output needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::git::detail {

// The text without ASCII white space (blank, tab, line feed, carriage return, form feed, vertical tab)
// at either end.
std::string_view trim_ascii(std::string_view text);

// The text without Unicode white space at either end (ASCII white space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode(std::string_view text);

// The lines of `text`, cut at each line feed with a carriage return before it dropped; a final line
// feed does not start an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// A decimal number with an optional leading "+" that fits 32 unsigned bits; 0 for anything else.
std::uint32_t parse_u32_or_zero(std::string_view text);

// A decimal number with an optional leading "+" or "-" that fits 64 signed bits; 0 for anything else.
std::int64_t parse_i64_or_zero(std::string_view text);

}  // namespace zolt::git::detail
