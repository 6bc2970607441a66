// What installing needs of the registry, as plain functions: the extension's record, and its package
// downloaded to a file with the registry's checksum verified. The commands fill it from the registry
// client; tests may stand in for it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace zolt::extensions {

struct InstallRegistry {
  // The registry base URL, recorded as "source" in each marker.
  std::string source;
  // The registry's record of `id` at `version` (its current one without).
  std::function<Result<Json>(const std::string& id, const std::optional<std::string>& version)> record;
  // Downloads the package the record names to `path` and answers its SHA-256 (64 lower-case hex
  // digits), after checking it against the registry's; fails when the record has no download.
  std::function<Result<std::string>(const Json& record, const std::string& id, const std::string& path)> download;
};

}  // namespace zolt::extensions
