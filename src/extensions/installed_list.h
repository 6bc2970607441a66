// The list of installed extensions: one folder per extension in the extensions folder, read with what
// its package.json and its install marker say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace zolt::extensions {

// Caps for the files of an extension read while listing; a larger one leaves the entry out (manifest)
// or counts as missing (marker).
inline constexpr std::uint64_t kManifestLimit = 8'388'608;
inline constexpr std::uint64_t kMarkerLimit = 65'536;

struct InstalledExtension {
  std::string id;
  std::string version;
  std::string display_name;
  std::string description;
  std::string publisher;
  std::string dir;
  std::optional<std::uint64_t> installed_ms;
  std::optional<std::string> icon;
  Json manifest;
};

// The record of the entry `name` of `extensions_folder`, or nothing when it is no installed extension
// (not a folder, a name beginning with ".", no readable package.json).
std::optional<InstalledExtension> installed_extension_read(const std::string& extensions_folder,
                                                           const std::string& name);

// Every installed extension, sorted by lower-cased display name (stable). A missing folder is an empty
// list; never fails.
std::vector<InstalledExtension> installed_extensions(const std::string& extensions_folder);

// The record as the interface reads it, members in their fixed order.
Json installed_extension_json(const InstalledExtension& extension);

}  // namespace zolt::extensions
