// Handing web links and folders to the desktop's opener (xdg-open) without waiting for it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::workspace {

// Opens an http or https link in the default browser; any other scheme, a link longer than 2048 bytes,
// or one holding white space, control characters or a double quote is refused.
Result<void> open_external_url(std::string_view url);

// Opens a folder in the file manager; for anything that is not a folder its parent is opened.
Result<void> xdg_open_path(const std::string& path);

}  // namespace zolt::workspace
