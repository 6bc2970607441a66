#include "base/json_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"

namespace zolt::base {

namespace {

// How many bytes from `from` on need no escaping and no UTF-8 check: ASCII from 0x20 up, except the
// quote and the backslash.
std::size_t plain_ascii_span(std::string_view value, std::size_t from) {
  const char* data = value.data();
  const std::size_t n = value.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time. Compared as signed bytes, "below 0x20" also takes every byte from 0x80
  // up (they are negative), which the caller checks as UTF-8.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (i + 16 <= n) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(block, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) - from;
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i - from;
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Writes the escaped string; with `check`, answers false at the first invalid UTF-8 sequence (what
// was appended so far stays: the caller cuts it off).
constexpr std::size_t kClosingRoom = 16;

bool write_string(std::string& out, std::string_view value, bool check) {
  // Room for the common case (nothing to escape) at once, so that the appends below never grow it,
  // with a few bytes over for the document's closing brackets: a 64 KiB string that filled its room
  // exactly was copied whole again by the brace after it.
  out.reserve(out.size() + value.size() + 2 + kClosingRoom);
  out += '"';
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n) {
    const std::size_t plain = plain_ascii_span(value, i);
    out.append(value.data() + i, plain);
    i += plain;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      std::size_t length = 1;
      if (check) {
        length = utf8_sequence_length(value, i);
        if (length == 0) return false;
      } else {
        while (i + length < n && (static_cast<unsigned char>(value[i + length]) & 0xC0) == 0x80) ++length;
      }
      out.append(value.data() + i, length);
      i += length;
      continue;
    }
    append_escape(out, c);
    ++i;
  }
  out += '"';
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view value) { write_string(out, value, false); }

bool append_json_string_if_valid(std::string& out, std::string_view value) {
  const std::size_t mark = out.size();
  if (write_string(out, value, true)) return true;
  out.resize(mark);
  return false;
}

void append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.cbegin(); member != value.cend(); ++member) {
        if (!first) out += ',';
        first = false;
        const std::string& key = member.key();
        if (!append_json_string_if_valid(out, key)) out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        append_json(out, member.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& member : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, member);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Text that is not valid UTF-8 is left to the document's own writer, which replaces what is
      // invalid in its own way.
      if (!append_json_string_if_valid(out, text)) out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    default:
      // Numbers, booleans, null and binary values: few bytes, written as the document writes them.
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace zolt::base
