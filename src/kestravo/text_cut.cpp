/*
 * Trims text and cuts it, by characters through `shorten` or by bytes from the end.
 */
#include "kestravo/text_cut.h"

#include "base/code_points.h"
#include "kestravo/plan.h"

namespace zolt::kestravo {

std::string trimmed(std::string_view text) {
  return std::string(base::trim_unicode_white_space(text));
}

std::string trimmed_cut(std::string_view text, std::size_t n) {
  return shorten(base::trim_unicode_white_space(text), n);
}

std::string tail_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Example: "aé" has 3 bytes; a limit of 1 starts at byte 2, a continuation byte, so the start
  // moves to 3 and nothing is left.
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return std::string(text.substr(start));
}

}  // namespace zolt::kestravo
