/*
 * Trims text, splits it into lines and reads numbers from it. The trimmers and split_lines return
 * views into the caller's bytes, which must outlive them. Unicode trimming works on encoded UTF-8,
 * matching whole white-space sequences at either end. The number readers take the entire text or
 * answer 0, so a real 0 and unreadable input look the same.
 */
#include "git/detail/text.h"

#include <charconv>

namespace zolt::git::detail {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the Unicode white-space character that `text` begins with, or 0.
std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text[0])) return 1;
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (const auto space : kWide) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Tries tails of one to three bytes and accepts one only when a single white-space character fills
// it. For text ending in C2 A0, the tail A0 gives 0 and the tail C2 A0 gives 2.
std::size_t trailing_space_length(std::string_view text) {
  for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    const std::string_view tail = text.substr(text.size() - width);
    if (leading_space_length(tail) == width) return width;
  }
  return 0;
}

}  // namespace

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_unicode(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return at the end of an unterminated last line stays, as no feed follows it.
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::uint32_t parse_u32_or_zero(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no plus sign, hence the strip above; this test then turns away a second sign,
  // as in "++5".
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 is out of range and "12a" leaves a rest, so both give 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::int64_t parse_i64_or_zero(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Needed because from_chars accepts a minus itself: "+-5" would otherwise read as -5.
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  // Read as a negative number first so that the most negative value still fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace zolt::git::detail
