/*
 * Walks UTF-8 text one character at a time, so that agent code can trim, split, count, quote and
 * shorten it without breaking a character. The white-space, counting and quoting loops share one
 * step: decode_at reads the character at a position and they advance by the length it returns.
 * That length is at least 1, so the loops end even on invalid bytes. Results returned as string
 * views point into the caller's text, which must outlive them.
 */
#include "agents/detail/text.h"

#include <cctype>

#include <fmt/format.h>
#include <glib.h>

#include "base/unicode.h"

namespace zolt::agents::detail {

// The masks strip the length marker bits and each continuation byte adds six bits: the bytes C3 A9
// give (3 << 6) | 0x29 = 0xE9. `pos` must be inside the text.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const std::size_t length = base::utf8_sequence_length(text, pos);
  if (length == 0) return {0xFFFD, 1};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  char32_t code = 0;
  switch (length) {
    case 1: code = byte(0); break;
    case 2: code = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu); break;
    case 3: code = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu); break;
    default:
      code = ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
  return {code, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_at(text, pos);
    if (is_white_space(decoded.code)) return true;
    pos += decoded.length;
  }
  return false;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_at(text, pos);
    if (!is_white_space(decoded.code)) break;
    pos += decoded.length;
  }
  return text.substr(pos);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  // Walk forward remembering where the last non-space character ended; UTF-8 is easier forwards.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_at(text, pos);
    pos += decoded.length;
    // Inner spaces move `pos` but not `end`: for "a b  " `end` goes 1, 1, 3, 3, 3, leaving "a b".
    // Blank text keeps `end` at 0.
    if (!is_white_space(decoded.code)) end = pos;
  }
  return text.substr(0, end);
}

std::string lower_case(std::string_view text) {
  // g_utf8_strdown expects valid UTF-8, hence the replacement first; its result belongs to the
  // caller and is freed once copied.
  const std::string valid = base::lossy_utf8(text);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
  return count;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_at(text, pos);
    const char32_t c = decoded.code;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else if (base::utf8_sequence_length(text, pos) == 0) {
      // An invalid byte also decodes as U+FFFD, so the length is asked again to tell it from a
      // genuine U+FFFD, which the last branch copies.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
  out += '"';
  return out;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The text is longer than `max_bytes` here, so text[end] is in range. Cutting "aé" (3 bytes) at
  // 2 lands on a continuation byte, steps back to 1 and keeps "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
  return text.substr(0, end);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_at(text, pos);
    if (is_white_space(decoded.code)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += decoded.length;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Yields one piece more than there are separators: "a,,b" gives "a", "" and "b", and empty text
// gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pieces;
}

bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace zolt::agents::detail
