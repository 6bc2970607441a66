// The extensions installed for the user's VS Code, read (never written) from ~/.vscode/extensions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolt::extensions {

struct VscodeExtension {
  std::string id;
  std::string version;
};

// The home folder to look in: ZOLT_VSCODE_HOME, else USERPROFILE, else HOME (set counts, even empty).
std::optional<std::string> vscode_home_from_environment();

// The pairs of {home}/.vscode/extensions: from its extensions.json when that holds an array, else from
// the folder names "{id}-{version}"; sorted by lower-cased id, one per id (the first seen).
std::vector<VscodeExtension> vscode_installed_extensions(const std::string& home);

}  // namespace zolt::extensions
