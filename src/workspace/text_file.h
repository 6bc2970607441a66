// Turning file bytes into editable text and back, and the stat record the file commands answer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zolt::workspace {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

enum class TextDecodeError { LooksBinary, InvalidText };

// The largest file read as text, and how much of a file without byte-order mark is probed for zeros.
inline constexpr std::uint64_t kTextReadLimit = 52'428'800;
inline constexpr std::size_t kBinaryProbeLen = 8000;

std::string_view encoding_name(TextEncoding encoding);

// An encoding given as a command argument: its name, or an object whose one key is the name.
struct EncodingArg {
  TextEncoding value = TextEncoding::Utf8;
  static std::expected<EncodingArg, std::string> from_json_value(const Json& json);
};

struct DecodedText {
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
};

struct TextFile {
  std::string path;
  std::string content;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  bool has_crlf = false;
  TextEncoding encoding = TextEncoding::Utf8;
};

struct FileStat {
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  bool readonly = false;
  std::string special;  // "fifo", "socket" or "device" for a "file" that is not a regular one
};

std::expected<DecodedText, TextDecodeError> decode_text(std::string_view bytes);

// The bytes `text` is stored as in `encoding`, byte-order mark included.
std::string encode_text(std::string_view text, TextEncoding encoding);

// Reads a file as text; refuses folders, files above `limit`, binary and undecodable files. Never reads
// more than limit + 1 bytes, even when the file grows after its size was checked.
Result<TextFile> read_text_file(const std::string& path, std::uint64_t limit = kTextReadLimit);

// The same reading from a descriptor already open for reading; `path` names it in answers and errors.
Result<TextFile> read_text_fd(int fd, const std::string& path, std::uint64_t limit = kTextReadLimit);

Result<FileStat> file_stat(const std::string& path);

// The stat record of an open descriptor (an O_PATH one will do); `path` is what the record names.
Result<FileStat> file_stat_fd(int fd, const std::string& path);

// Milliseconds since the epoch; 0 for times before it or with an impossible nanosecond part.
std::uint64_t system_time_ms(std::int64_t seconds, std::int64_t nanoseconds);

// What an entry that is neither a folder nor a regular file is, by its mode: "fifo", "socket" or
// "device"; empty for folders and regular files.
std::string special_kind(unsigned mode);

// The listing order of one folder: folders first, then by lower-cased name, then by the name itself.
bool compare_dir_entries(std::string_view a_name, bool a_is_dir, std::string_view b_name, bool b_is_dir);

// The name lower-cased with the full Unicode mapping (lossy for invalid UTF-8).
std::string unicode_lower(std::string_view name);

Json file_stat_json(const FileStat& stat);
Json text_file_json(const TextFile& file);

}  // namespace zolt::workspace
