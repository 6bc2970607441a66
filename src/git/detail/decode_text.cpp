/*
 * Tells text from binary by the leading bytes: decode_text picks the encoding from a byte-order
 * mark, drops the mark, and hands UTF-16 to decode_utf16, which rebuilds it as UTF-8. Bytes
 * without a mark must pass a NUL check and be valid UTF-8. Malformed input gives none, not
 * replacement characters.
 */
#include "git/detail/decode_text.h"

#include <cstdint>

#include "base/unicode.h"

namespace zolt::git::detail {

namespace {

using base::append_utf8;

std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  // The casts to unsigned char keep bytes above 0x7F from sign-extending into the upper bits.
  auto unit_at = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
      continue;
    }
    append_utf8(out, unit);
  }
  return out;
}

}  // namespace

std::optional<DecodedText> decode_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    return DecodedText{std::string(bytes), "utf-8"};
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    auto text = decode_utf16(bytes.substr(2), little);
    if (!text) return std::nullopt;
    return DecodedText{std::move(*text), little ? "utf-16le" : "utf-16be"};
  }
  // Checked after the marks, since UTF-16 holds a NUL beside each ASCII character.
  if (bytes.substr(0, 8000).find('\0') != std::string_view::npos) return std::nullopt;
  if (!base::is_valid_utf8(bytes)) return std::nullopt;
  return DecodedText{std::string(bytes), "utf-8"};
}

}  // namespace zolt::git::detail
