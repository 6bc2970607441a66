// Which installed extensions have a newer version at the registry.
#pragma once

#include <vector>

#include "base/json.h"
#include "extensions/installed_list.h"
#include "extensions/registry_http.h"

namespace zolt::extensions {

// {id, current, latest} for each extension whose registry version is greater than the installed one,
// in the order of `installed`; extensions the registry does not have or cannot answer for are left out.
Json updates_for(const RegistryClient& client, const std::vector<InstalledExtension>& installed);

// The same for everything in `extensions_folder`, read by the one reader of installed extensions, so
// the check sees exactly what the installed list shows.
Json installed_updates(const RegistryClient& client, const std::string& extensions_folder);

}  // namespace zolt::extensions
