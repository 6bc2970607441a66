/*
 * Moves text between disk bytes and UTF-8 strings, and builds the stat records and JSON answers
 * around it. A read goes from path to descriptor to bounded buffer to decode_text, which picks the
 * encoding from a byte-order mark and otherwise insists on UTF-8. The mark is dropped from the
 * text but its encoding stays in the record, so encode_text can put it back on saving. Records
 * carry paths as lossy UTF-8, while system calls use the raw bytes. The functions share no state.
 */
#include "workspace/text_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/json_convert.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::workspace {

namespace {

using base::append_utf8;

// Expects the bytes after the mark. An odd length, a lone surrogate or a cut pair fails the whole
// decode rather than being replaced, since a replacement character would reach the disk with the
// next save.
std::expected<std::string, TextDecodeError> decode_utf16(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::unexpected(TextDecodeError::InvalidText);
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](std::size_t i) -> char16_t {
    const auto lo = static_cast<unsigned char>(bytes[i]);
    const auto hi = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? static_cast<char16_t>(lo | (hi << 8)) : static_cast<char16_t>((lo << 8) | hi);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t unit = unit_at(i);
    // A low surrogate met here has no high one before it, because a valid pair is consumed whole
    // below.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::unexpected(TextDecodeError::InvalidText);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::unexpected(TextDecodeError::InvalidText);
      const char16_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(TextDecodeError::InvalidText);
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of i then skips the low half.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
      continue;
    }
    append_utf8(out, unit);
  }
  return out;
}

// Shifting makes the result independent of the host's byte order: 0x20AC is stored as AC 20 in
// little-endian and as 20 AC in big-endian.
void append_unit(std::string& out, char16_t unit, bool little_endian) {
  const auto lo = static_cast<char>(unit & 0xFF);
  const auto hi = static_cast<char>(unit >> 8);
  if (little_endian) {
    out += lo;
    out += hi;
  } else {
    out += hi;
    out += lo;
  }
}

std::string encode_utf16(std::string_view text, bool little_endian) {
  std::string out = little_endian ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = base::utf8_sequence_length(text, pos);
    char32_t cp = 0xFFFD;
    if (len == 0) {
      // A length of 0 marks a byte that starts no valid sequence; it becomes one U+FFFD, and
      // stepping over just that byte keeps the loop moving.
      len = 1;
    } else {
      const auto b0 = static_cast<unsigned char>(text[pos]);
      // The lead byte keeps its payload bits and each following byte adds six: C3 A9 gives 3, then
      // (3 << 6) | 0x29 = 0xE9.
      cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    pos += len;
    if (cp >= 0x10000) {
      // The inverse of the pairing in decode_utf16: 0x1F600 leaves 0xF600, whose top bits 0x3D
      // give D83D and low ten bits 0x200 give DE00.
      const char32_t v = cp - 0x10000;
      append_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)), little_endian);
      append_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)), little_endian);
    } else {
      append_unit(out, static_cast<char16_t>(cp), little_endian);
    }
  }
  return out;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "utf8";
    case TextEncoding::Utf8Bom: return "utf8bom";
    case TextEncoding::Utf16Le: return "utf16le";
    case TextEncoding::Utf16Be: return "utf16be";
  }
  return "utf8";
}

std::expected<EncodingArg, std::string> EncodingArg::from_json_value(const Json& json) {
  std::string name;
  if (json.is_string()) {
    name = json.get<std::string>();
  } else if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
    name = json.begin().key();
  } else {
    return std::unexpected(base::invalid_type(json, "enum TextEncoding"));
  }
  // Names are matched through encoding_name, so both directions agree. This list and the one in
  // the message below are kept by hand and must grow with the enum.
  for (auto e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
    if (encoding_name(e) == name) return EncodingArg{e};
  }
  return std::unexpected("unknown variant `" + name + "`, expected one of `utf8`, `utf8bom`, `utf16le`, `utf16be`");
}

// The marks are tested before the zero probe because UTF-16 holds a zero byte for every ASCII
// character and would otherwise be taken for binary. An empty file counts as plain UTF-8.
std::expected<DecodedText, TextDecodeError> decode_text(std::string_view bytes) {
  if (bytes.empty()) return DecodedText{"", TextEncoding::Utf8};
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) {
    const std::string_view rest = bytes.substr(3);
    if (!base::is_valid_utf8(rest)) return std::unexpected(TextDecodeError::InvalidText);
    return DecodedText{std::string(rest), TextEncoding::Utf8Bom};
  }
  if (starts_with_bytes(bytes, "\xFF\xFE") || starts_with_bytes(bytes, "\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    auto text = decode_utf16(bytes.substr(2), little);
    if (!text) return std::unexpected(text.error());
    return DecodedText{std::move(*text), little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be};
  }
  // A zero at offset 7999 makes the file binary; one at offset 8000 is past the probe and left to
  // the UTF-8 check.
  const std::string_view probe = bytes.substr(0, std::min(bytes.size(), kBinaryProbeLen));
  if (probe.find('\0') != std::string_view::npos) return std::unexpected(TextDecodeError::LooksBinary);
  if (!base::is_valid_utf8(bytes)) return std::unexpected(TextDecodeError::InvalidText);
  return DecodedText{std::string(bytes), TextEncoding::Utf8};
}

// The UTF-8 cases copy the text without checking it, while the UTF-16 cases replace invalid bytes
// with U+FFFD.
std::string encode_text(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return std::string(text);
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(text);
    case TextEncoding::Utf16Le: return encode_utf16(text, true);
    case TextEncoding::Utf16Be: return encode_utf16(text, false);
  }
  return std::string(text);
}

std::uint64_t system_time_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  if (nanoseconds < 0 || nanoseconds >= 1'000'000'000 || seconds < 0) return 0;
  // Fractions of a millisecond are cut off: 1 s and 1'999'999 ns give 1001. Saving compares
  // against this same value, so both sides must be computed here.
  return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
}

std::string special_kind(unsigned mode) {
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
  return "";
}

// Read-only means that no write bit is set for owner, group or others; it does not tell whether
// this process may write.
FileStat file_stat_from(const std::string& path, const struct stat& info) {
  return FileStat{base::lossy_utf8(path), S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                  system_time_ms(info.st_mtim.tv_sec, info.st_mtim.tv_nsec), (info.st_mode & 0222) == 0,
                  special_kind(info.st_mode)};
}

Result<FileStat> file_stat(const std::string& path) {
  struct stat info {};
  // stat follows a final symbolic link, so the record describes the link's target under the link's
  // own path.
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  return file_stat_from(path, info);
}

Result<FileStat> file_stat_fd(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  return file_stat_from(path, info);
}

Result<TextFile> read_text_file(const std::string& path, std::uint64_t limit) {
  const std::string shown = base::lossy_utf8(path);
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. A folder opens successfully in this mode and is
  // refused in read_text_fd.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    // A folder, or a file that cannot be opened: stat answers what the reader sees first.
    const int open_err = errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
    if (S_ISDIR(info.st_mode)) return std::unexpected(AppError::invalid_input("is a folder: " + shown));
    // Uses the errno saved before stat could overwrite it, such as EACCES for a file that exists
    // but may not be read.
    return std::unexpected(errno_error_for_path(open_err, path));
  }
  return read_text_fd(fd.get(), path, limit);
}

Result<TextFile> read_text_fd(int fd, const std::string& path, std::uint64_t limit) {
  const std::string shown = base::lossy_utf8(path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  if (S_ISDIR(info.st_mode)) return std::unexpected(AppError::invalid_input("is a folder: " + shown));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return std::unexpected(AppError::too_large(shown, size, limit));
  // Read at most limit + 1 bytes: a file that grew after the check is refused, never read whole.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit) + 1));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a pipe or device with nothing to say
      return std::unexpected(errno_error_for_path(errno, path));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // Some files report size 0 yet yield bytes, so a full buffer doubles up to limit + 1. With
    // size 0 and limit 5 it grows 1, 2, 4, 6, and a sixth byte ends the loop as too large.
    if (got == bytes.size() && got <= limit) bytes.resize(std::min<std::size_t>(limit + 1, bytes.size() * 2));
  }
  bytes.resize(got);
  if (got > limit) return std::unexpected(AppError::too_large(shown, got, limit));
  auto decoded = decode_text(bytes);
  if (!decoded) {
    if (decoded.error() == TextDecodeError::LooksBinary) return std::unexpected(AppError::binary(shown));
    return std::unexpected(AppError::encoding(shown));
  }
  TextFile file;
  file.path = shown;
  // Must run before the text is moved out below. One CRLF is enough, so a file with mixed line
  // ends counts as CRLF.
  file.has_crlf = decoded->text.find("\r\n") != std::string::npos;
  file.content = std::move(decoded->text);
  // Size and time come from the fstat made before reading. The size counts stored bytes, not
  // decoded text, and a write during the read leaves the older time here for the save's conflict
  // check to compare.
  file.size = size;
  file.modified = system_time_ms(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  file.encoding = decoded->encoding;
  return file;
}

std::string unicode_lower(std::string_view name) {
  // g_utf8_strdown requires valid UTF-8, hence the lossy conversion first; its result is allocated
  // by GLib and must go back through g_free.
  const std::string valid = base::lossy_utf8(name);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

bool compare_dir_entries(std::string_view a_name, bool a_is_dir, std::string_view b_name, bool b_is_dir) {
  if (a_is_dir != b_is_dir) return a_is_dir;
  const std::string a_lower = unicode_lower(a_name);
  const std::string b_lower = unicode_lower(b_name);
  if (a_lower != b_lower) return a_lower < b_lower;
  // Breaks ties on the raw bytes, so "README" sorts before "readme" and two names that read alike
  // after lossy conversion still have a fixed order.
  return a_name < b_name;
}

Json file_stat_json(const FileStat& stat) {
  Json out = Json::object();
  out["path"] = stat.path;
  out["kind"] = stat.is_dir ? "dir" : "file";
  out["size"] = stat.size;
  out["mtimeMs"] = stat.modified;
  out["readonly"] = stat.readonly;
  // Kind stays "file" for pipes, sockets and devices; this key, left out otherwise, is what sets
  // them apart.
  if (!stat.special.empty()) out["special"] = stat.special;
  return out;
}

Json text_file_json(const TextFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["content"] = file.content;
  out["encoding"] = encoding_name(file.encoding);
  out["eol"] = file.has_crlf ? "crlf" : "lf";
  out["size"] = file.size;
  out["mtimeMs"] = file.modified;
  return out;
}

}  // namespace zolt::workspace
