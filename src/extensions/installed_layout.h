// The layout of the extensions folder: the folder each extension lives in and the marker beside its
// package.json.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::extensions {

// The folder of the extension `id` inside `extensions_folder`: the id as received, ASCII-lowered. The
// id is checked first (its error is returned unchanged); the file system is not touched.
Result<std::string> extension_dir(const std::string& extensions_folder, std::string_view id);

// The marker file installation writes into each extension's folder.
inline constexpr const char* kInstallMarkerName = ".zolt-install.json";

}  // namespace zolt::extensions
