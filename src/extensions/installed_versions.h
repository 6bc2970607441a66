// The id and version of each installed extension, as the update check needs them.
#pragma once

#include <vector>

#include "extensions/updates.h"

namespace zolt::extensions {

// For each folder of `extensions_dir` not beginning with ".": the install marker's "id" (else
// "{publisher}.{name}" of package.json) and package.json's version; folders without a readable
// package.json are left out. A missing folder gives an empty list.
std::vector<InstalledVersion> installed_versions(const std::string& extensions_dir);

}  // namespace zolt::extensions
