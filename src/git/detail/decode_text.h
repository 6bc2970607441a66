// Bytes of a file version as text: UTF-8 (with or without a byte-order mark) or UTF-16 with a mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::git::detail {

struct DecodedText {
  std::string text;      // UTF-8
  std::string encoding;  // "utf-8", "utf-16le" or "utf-16be"
};

// The text of `bytes`, or none when they are binary (a NUL among the first 8000 bytes of content
// without a UTF-16 mark) or not valid in their encoding.
std::optional<DecodedText> decode_text(std::string_view bytes);

}  // namespace zolt::git::detail
