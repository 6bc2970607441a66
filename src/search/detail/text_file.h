// Reading a workspace file as text and writing text back in its encoding, for search and replace:
// the file's encoding and byte-order mark are kept, a file changed on disk since it was read is
// not overwritten, and the new content replaces the file through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace zolt::search::detail {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct LoadedText {
  std::string content;
  std::uint64_t modified_ms = 0;
  TextEncoding encoding = TextEncoding::Utf8;
};

inline constexpr std::uint64_t kTextReadLimit = 52'428'800;

// Refuses folders (InvalidInput "is a folder: {}"), files above 50 MiB (TooLarge), binary files
// (Binary) and undecodable ones (Encoding).
Result<LoadedText> read_text(const std::string& path);

// Refuses folders, a file whose modification time is no longer `expected_ms` (Conflict "file changed
// on disk since it was loaded: {}") and read-only files ("file is read-only").
Result<void> write_text(const std::string& path, std::string_view content, TextEncoding encoding,
                        std::optional<std::uint64_t> expected_ms);

}  // namespace zolt::search::detail
