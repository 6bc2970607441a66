/*
 * Decides whether an open file holds text and turns that text into UTF-8. A short first read looks
 * for a UTF-16 mark and turns away files with a zero byte before the larger read is spent on them.
 * The whole content then goes to the UTF-16 decoder, passes as valid UTF-8, or falls back to
 * Windows-1250 when the caller allows it. Reads name their offset, so the descriptor's own
 * position neither matters nor moves, and the descriptor stays open for the caller.
 */
#include "chat/file_text.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/unicode.h"

namespace zolt::chat {

namespace {

constexpr std::size_t kSniffBytes = 8192;

// Indexed by the byte minus 0x80, so byte 0x80 takes entry 0, 0x20AC. Lower bytes are ASCII and
// are not looked up.
constexpr std::array<char16_t, 128> kWindows1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// One read at the start of the file, as much as it gives up to `limit`.
std::optional<std::string> read_once(int fd, std::size_t limit) {
  std::string buffer(limit, '\0');
  ssize_t got = 0;
  do {
    got = ::pread(fd, buffer.data(), limit, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

// The whole file, never more than `cap` bytes: a file that grew past the size seen is cut there.
std::optional<std::string> read_whole(int fd, std::uint64_t cap) {
  std::string content;
  std::array<char, 65536> chunk{};
  off_t offset = 0;
  while (content.size() < cap) {
    // Shrinks the last request to what is left under the cap, so the content can't pass it even
    // while the file keeps growing.
    const std::size_t want = std::min<std::uint64_t>(chunk.size(), cap - content.size());
    const ssize_t got = ::pread(fd, chunk.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    content.append(chunk.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  return content;
}

bool starts_with_utf16_mark(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

}  // namespace

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char16_t next = unit_at(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Both halves carry ten bits, counted from 0x10000: 0xD83D, 0xDE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        base::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached by a low half with no high half before it, and by a high half at the end or before a
    // unit that is no low half; that next unit is then decoded by itself.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      base::append_utf8(out, 0xFFFD);
      continue;
    }
    base::append_utf8(out, unit);
  }
  return out;
}

std::string decode_windows_1250(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      base::append_utf8(out, kWindows1250[byte - 0x80]);
    }
  }
  return out;
}

std::uint64_t count_text_lines(std::string_view text) {
  std::uint64_t lines = 0;
  for (const char c : text) {
    if (c == '\n') ++lines;
  }
  // An unfinished last line counts too: "a\nb" has 2 lines, "a\n" has 1 and empty text has 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

std::optional<std::string> take_file_text(int fd, std::uint64_t size, bool text_extension) {
  if (size > kMaxTextFileBytes) return std::nullopt;
  const auto head = read_once(fd, kSniffBytes);
  if (!head) return std::nullopt;
  const bool utf16 = starts_with_utf16_mark(*head);
  // Skipped for UTF-16, where plain ASCII letters carry a zero byte.
  if (!utf16 && head->find('\0') != std::string::npos) return std::nullopt;
  auto content = read_whole(fd, kMaxTextFileBytes);
  if (!content) return std::nullopt;
  std::string_view bytes = *content;
  if (utf16) {
    // The mark read at the start decides, even if the file changed since.
    if (!starts_with_utf16_mark(bytes)) return std::nullopt;
    return decode_utf16(bytes.substr(2), bytes[0] == '\xFF');
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The first check saw at most kSniffBytes, so a zero byte further on is caught here.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  if (base::is_valid_utf8(bytes)) return std::string(bytes);
  // Comes last because the table has an entry for each high byte: this decoding can't fail and
  // would accept binary data as well.
  if (text_extension) return decode_windows_1250(bytes);
  return std::nullopt;
}

}  // namespace zolt::chat
