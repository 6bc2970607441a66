// Taking the text out of a file the user attached: UTF-8 (with or without a byte-order mark),
// UTF-16 with a mark, and Windows-1250 for files whose extension says they hold text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::chat {

// Files above this size are never read whole for their text.
inline constexpr std::uint64_t kMaxTextFileBytes = 16ULL * 1024 * 1024;

// The text of the open regular file `fd` of `size` bytes, or nothing when it holds none (binary,
// too large, unreadable, or not decodable). `text_extension` allows the Windows-1250 fallback.
std::optional<std::string> take_file_text(int fd, std::uint64_t size, bool text_extension);

// UTF-16 without its mark; an odd last byte is ignored, unpaired surrogates become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little_endian);

// Windows-1250 bytes as UTF-8; the five bytes the code page leaves out map to U+0081 and friends.
std::string decode_windows_1250(std::string_view bytes);

// Lines as the record counts them: pieces cut after every "\n", an empty last piece not counted.
std::uint64_t count_text_lines(std::string_view text);

}  // namespace zolt::chat
