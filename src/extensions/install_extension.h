// Installing an extension (with the extensions it depends on) from the registry into the extensions
// folder, and removing one. An installed extension is always either the complete old copy or the
// complete new one: the package is unpacked beside the folder and renamed into place.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "extensions/install_registry.h"
#include "extensions/vsix_unpack.h"

namespace zolt::extensions {

// A dependency that could not be installed: its id as the package lists it, and why.
struct FailedDependency {
  std::string id;
  std::string needed_by;
  std::string error;
};

// What one ext_install call did.
struct InstallOutcome {
  // The ids installed, in the order their folders went into place (the requested one first).
  std::vector<std::string> installed;
  // Direct dependencies of the requested extension that failed; the installation still succeeded.
  std::vector<FailedDependency> failed;
};

struct InstallJob {
  const InstallRegistry& registry;
  std::string extensions_folder;
  VsixLimits limits{};
};

// Installs `id` (at `version`, else the registry's current one) even when it is installed, then every
// extension it depends on that is not installed yet. The caller holds the install lock.
Result<InstallOutcome> install_extension(const InstallJob& job, const std::string& id,
                                         const std::optional<std::string>& version);

// Removes the extension `id`: one rename out of sight, then the deletion (best effort). NotFound {id}
// when it is not there. The caller holds the install lock.
Result<void> uninstall_extension(const std::string& extensions_folder, const std::string& id);

// At start, before any install: removes what interrupted installs and removals left in the extensions
// folder (staged folders, downloads, removed and old copies) and puts back an installed copy that a kill
// left only as its old copy.
void sweep_extension_leftovers(const std::string& extensions_folder);

// The ids a package depends on: its extensionDependencies, then its extensionPack (strings only).
std::vector<std::string> extension_dependencies(const Json& package);

// The outcome as the interface reads it: {"installed": [...], "failed": [{id, neededBy, error}]}.
Json install_outcome_json(const InstallOutcome& outcome);

}  // namespace zolt::extensions
