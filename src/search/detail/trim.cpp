/*
 * Strips white space one character at a time, first from the front and then from the back, until a
 * helper reports a length of 0. The result is a view into the caller's text, so nothing is copied.
 */
#include "search/detail/trim.h"

#include <array>

namespace zolt::search::detail {

namespace {

// The White_Space characters outside ASCII, as UTF-8.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text.front())) return 1;
  for (const auto space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return text.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

// Comparing whole encoded characters is enough in valid UTF-8, since a lead byte cannot occur
// inside another character.
std::size_t space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text.back())) return 1;
  for (const auto space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return text.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (const std::size_t n = space_prefix(text)) text.remove_prefix(n);
  while (const std::size_t n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

}  // namespace zolt::search::detail
