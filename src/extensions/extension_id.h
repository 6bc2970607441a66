// The extension id rule: "{publisher}.{name}", as the registry and package.json write it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::extensions {

struct ExtensionIdParts {
  std::string publisher;
  std::string name;  // may itself hold dots, never an empty piece
};

// Trims Unicode white space, then checks publisher and name (letters, digits, "-", "_"; 1 to 128 of
// them per piece; letter case kept). Fails with InvalidInput "not an extension id: {id}".
Result<ExtensionIdParts> extension_id_split(std::string_view id);

// A-Z lowered, nothing else changed (folder names and the visited set of installations).
std::string ascii_lower(std::string_view text);

}  // namespace zolt::extensions
