// An image file of an installed extension as a data URL, for the pages that show extension icons and
// pictures where the page's content policy admits images only inline.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace zolt::extension_host {

inline constexpr std::uint64_t kExtensionImageLimit = 4'194'304;

// "data:{type};base64,{bytes}" of the file at `path` (absolute, as the page names it), which must lie
// inside one of the folders of `extensions_dir` once links are resolved and have an image type. A
// missing file is the path's error; a file elsewhere InvalidInput "not a file of an installed
// extension"; another type InvalidInput "not an image"; a file above the limit TooLarge with `path`.
Result<std::string> extension_image_data_url(const std::string& extensions_dir, const std::string& path);

}  // namespace zolt::extension_host
