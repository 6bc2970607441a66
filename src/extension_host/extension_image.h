// Images of installed extensions (icons, walkthrough pictures) handed to the interface as data URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::extension_host {

inline constexpr std::uint64_t kMaxExtensionImageBytes = 4194304;

// The image type of a path by its extension ("image/png", …), or none.
std::optional<std::string_view> extension_image_type(std::string_view path);

// "data:<type>;base64,<bytes>" of the image at `path`, which must lie inside one of the extension
// folders of `extensions_dir` after links are resolved. InvalidInput "not a file of an installed
// extension" or "not an image"; TooLarge above 4 MiB.
Result<std::string> extension_image_data_url(const std::string& extensions_dir, const std::string& path);

}  // namespace zolt::extension_host
