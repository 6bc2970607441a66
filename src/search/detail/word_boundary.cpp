/*
 * Decides word boundaries by classifying the character on either side of a byte position and
 * comparing the two answers. ASCII is settled by a byte test, and other characters are cut out
 * whole and given to the regex engine.
 */
#include "search/detail/word_boundary.h"

#include "base/regex.h"
#include "base/unicode.h"

namespace zolt::search::detail {

namespace {

bool is_ascii_word(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// One character beyond ASCII: the engine decides, so that the answer follows its Unicode tables.
bool is_word_character(std::string_view character) {
  // Compiled once, on first use, and shared by later calls.
  static const base::Regex word = [] {
    base::RegexOptions options;
    return *base::Regex::compile("\\w", options);
  }();
  const auto found = word.find_span(character, 0, true);
  return found && found->has_value();
}

}  // namespace

bool is_word_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return is_ascii_word(byte);
  const std::size_t length = base::utf8_sequence_length(text, pos);
  // A length of 0 means no character could be read here, which counts as non-word.
  return length != 0 && is_word_character(text.substr(pos, length));
}

bool is_word_before(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos > text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[pos - 1]);
  if (byte < 0x80) return is_ascii_word(byte);
  // Steps back over continuation bytes, three at most: after C3 A9 it moves from A9 to C3.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_word_character(text.substr(start, pos - start));
}

bool is_word_boundary(std::string_view text, std::size_t pos) { return is_word_before(text, pos) != is_word_at(text, pos); }

}  // namespace zolt::search::detail
