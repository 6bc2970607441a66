#include "search/detail/text_decode.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"

namespace zolt::search::detail {

namespace {

constexpr std::size_t kBinaryProbe = 8000;

using base::append_utf8;

// Strict UTF-16: every high surrogate followed by a low one, no low surrogate alone.
bool decode_utf16(std::string_view units, bool little_endian, std::string& out) {
  if (units.size() % 2 != 0) return false;
  out.clear();
  out.reserve(units.size() + units.size() / 2);
  const auto unit_at = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(units[i]);
    const auto b = static_cast<unsigned char>(units[i + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  for (std::size_t i = 0; i < units.size(); i += 2) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= units.size()) return false;
      const std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
      continue;
    }
    append_utf8(out, unit);
  }
  return true;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Sixty-four ASCII bytes at a time: no byte has its high bit set.
    while (i + 64 <= n) {
      const auto* block = reinterpret_cast<const __m128i*>(data + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                       _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
#endif
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(data[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = base::utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

DecodeOutcome decode_for_search(std::string_view bytes, std::string& scratch, std::string_view& text) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
    return valid_utf8(text) ? DecodeOutcome::Text : DecodeOutcome::Invalid;
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    if (!decode_utf16(bytes.substr(2), bytes[0] == '\xFF', scratch)) return DecodeOutcome::Invalid;
    text = scratch;
    return DecodeOutcome::Text;
  }
  if (std::memchr(bytes.data(), 0, std::min(bytes.size(), kBinaryProbe))) return DecodeOutcome::Binary;
  text = bytes;
  return valid_utf8(text) ? DecodeOutcome::Text : DecodeOutcome::Invalid;
}

}  // namespace zolt::search::detail
