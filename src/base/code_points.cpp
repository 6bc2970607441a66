/*
 * Decodes UTF-8 into scalar values one sequence at a time, to list, count or trim characters.
 * Sequence lengths come from utf8_sequence_length, where 0 marks an invalid sequence; that byte
 * then counts as one U+FFFD character and the walk moves on by one, so the loops advance even
 * through broken text. The returned views point into the caller's text and are valid only as long
 * as it is.
 */
#include "base/code_points.h"

#include "base/unicode.h"

namespace zolt::base {

namespace {

CodePoint decode_at(std::string_view text, std::size_t pos) {
  const std::size_t length = utf8_sequence_length(text, pos);
  if (length == 0) return CodePoint{0xFFFD, text.substr(pos, 1)};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  char32_t value = 0;
  switch (length) {
    case 1:
      value = byte(0);
      break;
    case 2:
      value = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
      break;
    case 3:
      // The lead byte gives its low 4 bits and each continuation byte 6: E2 82 AC becomes 0x2000 |
      // 0x80 | 0x2C = 0x20AC.
      value = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
      break;
    default:
      value = ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
  return CodePoint{value, text.substr(pos, length)};
}

}  // namespace

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t pos = 0; pos < text.size();) {
    out.push_back(decode_at(text, pos));
    pos += out.back().bytes.size();
  }
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const std::size_t length = utf8_sequence_length(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return count;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // One pass without building the list of characters: it runs on every line an agent prints.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint c = decode_at(text, pos);
    const std::size_t next = pos + c.bytes.size();
    if (!is_unicode_white_space(c.value)) {
      // A begin still equal to text.size() means that nothing but white space was seen so far, so
      // only the first visible character sets it.
      if (begin == text.size()) begin = pos;
      end = next;
    }
    pos = next;
  }
  // Empty or all-white text leaves end at 0.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace zolt::base
