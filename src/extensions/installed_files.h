// Reading an installed extension's own files for the interface, never leaving the extension's folder:
// as text, or as a data URL for the images and fonts the page's content policy admits only that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::extensions {

inline constexpr std::uint64_t kDataUrlLimit = 4'194'304;
inline constexpr std::uint64_t kTextFileLimit = 8'388'608;

// The canonical path of an existing file or folder `relative` inside `folder`. A relative path that is
// empty (after leading "./"), absolute or holds "..", or one whose links lead out of the folder, is
// InvalidInput "not a file of the extension: {relative without leading ./}"; a missing one NotFound.
Result<std::string> extension_file_path(const std::string& folder, std::string_view relative);

// The bytes of the open file `fd` (closed by the caller), reading at most `limit` + 1; more than
// `limit` is TooLarge named `name` with the size `limit` + 1.
Result<std::string> read_file_capped(int fd, std::uint64_t limit, const std::string& name);

// "data:{mime};base64,{bytes}" of an image or font file inside `folder`.
Result<std::string> extension_data_url(const std::string& folder, std::string_view relative);

// The text of a file inside `folder`: invalid UTF-8 replaced by U+FFFD, leading byte order marks removed.
Result<std::string> extension_read_text(const std::string& folder, std::string_view relative);

}  // namespace zolt::extensions
