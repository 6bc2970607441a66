// Which installed extensions have a newer version at the registry.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "extensions/registry_http.h"

namespace zolt::extensions {

struct InstalledVersion {
  std::string id;
  std::string version;
};

// {id, current, latest} for each extension whose registry version is greater than the installed one,
// in the order given; extensions the registry does not have or cannot answer for are left out.
Json updates_for(const RegistryClient& client, const std::vector<InstalledVersion>& installed);

}  // namespace zolt::extensions
