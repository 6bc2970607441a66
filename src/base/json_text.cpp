#include "base/json_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"

namespace zolt::base {

namespace {

// Whether a byte needs more than being copied: the quote, the backslash and control characters are
// escaped, and with `check` a byte from 0x80 up starts a character whose UTF-8 is checked.
bool special_byte(unsigned char c, bool check) { return c < 0x20 || c == '"' || c == '\\' || (check && c >= 0x80); }

char* write_escape(char* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto pair = [&](char second) {
    out[0] = '\\';
    out[1] = second;
    return out + 2;
  };
  switch (c) {
    case '"':
      return pair('"');
    case '\\':
      return pair('\\');
    case '\b':
      return pair('b');
    case '\f':
      return pair('f');
    case '\n':
      return pair('n');
    case '\r':
      return pair('r');
    case '\t':
      return pair('t');
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, escape, sizeof escape);
      return out + sizeof escape;
    }
  }
}

// Bytes left over in the room at the end, for the document's closing brackets: a 64 KiB string that
// filled its room exactly was copied whole again by the brace after it.
constexpr std::size_t kClosingRoom = 16;
// The most one step below writes: a block of sixteen bytes stored whole, or a few plain bytes and an
// escape of six.
constexpr std::size_t kStepRoom = 32;

// Room for `length` bytes of text with a few escapes (a line end is two), beside the step's and the
// closing brackets'.
std::size_t room_for(std::size_t length) { return length + length / 16 + kStepRoom + kClosingRoom + 2; }

// Writes the escaped string straight into `out`'s room, sixteen bytes at a time where there is nothing
// to escape, growing the room only when the escapes outgrow it. With `check`, answers false at the
// first invalid UTF-8 sequence (what was appended so far stays: the caller cuts it off).
bool write_string(std::string& out, std::string_view value, bool check) {
  const char* in = value.data();
  const char* const in_end = in + value.size();
  bool valid = true;
  out += '"';
  std::size_t want = room_for(value.size());
  while (true) {
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + want, [&](char* buffer, std::size_t size) {
      char* w = buffer + start;
      char* const w_end = buffer + size;
      while (in < in_end && static_cast<std::size_t>(w_end - w) >= kStepRoom) {
#if defined(__SSE2__)
        if (in_end - in >= 16) {
          const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
          // Below 0x20 as unsigned bytes; with `check`, as signed ones, which takes every byte from
          // 0x80 up too (they are negative).
          const __m128i control = check ? _mm_cmplt_epi8(block, _mm_set1_epi8(0x20))
                                        : _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
          const __m128i special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
          const int mask = _mm_movemask_epi8(special);
          // Stored whole: the bytes after the first special one are written again over it.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w), block);
          if (mask == 0) {
            in += 16;
            w += 16;
            continue;
          }
          const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
          in += plain;
          w += plain;
        }
#endif
        const auto c = static_cast<unsigned char>(*in);
        if (!special_byte(c, check)) {
          *w++ = *in++;
          continue;
        }
        if (c >= 0x80) {
          const std::size_t length = utf8_sequence_length(value, static_cast<std::size_t>(in - value.data()));
          if (length == 0) {
            valid = false;
            break;
          }
          std::memcpy(w, in, length);
          w += length;
          in += length;
          continue;
        }
        w = write_escape(w, c);
        ++in;
      }
      return static_cast<std::size_t>(w - buffer);
    });
    if (!valid) return false;
    if (in == in_end) break;
    want = room_for(static_cast<std::size_t>(in_end - in)) + out.size() / 2;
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
