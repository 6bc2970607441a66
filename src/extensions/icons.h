// Registry images (icons of search results and details) as data URLs, fetched once per run.
#pragma once

#include <string>

#include "base/result.h"
#include "extensions/extensions_state.h"

namespace zolt::extensions {

inline constexpr std::size_t kIconLimit = 4 * 1024 * 1024;

// The image at `url`, which must lie on the registry's own origin, as a data URL; answered from the
// cache when it was fetched before. Failures are not cached.
Result<std::string> registry_icon(ExtensionsState& state, const std::string& url);

// The MIME type of an icon answer: an "image/..." Content-Type, else by the URL's file name, else png.
std::string icon_mime_type(const std::optional<std::string>& content_type, const std::string& url);

}  // namespace zolt::extensions
