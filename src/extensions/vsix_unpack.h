// Unpacking a downloaded VSIX package (a zip archive) into a staging folder: only the entries under
// extension/, never a name that climbs out, every file written as a plain file, the unpacked bytes and
// the number of entries capped; then the package must name itself the extension that was asked for,
// and the install marker is written beside its package.json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zolt::extensions {

struct VsixLimits {
  std::uint64_t unpacked_bytes = 1'073'741'824;
  // A package of a million empty entries would take long to unpack for nothing.
  std::uint64_t entries = 100'000;
};

// What the marker records besides the package's own id and the time.
struct InstallMarkerFacts {
  std::string sha256;
  std::string source;
  Json target_platform;  // the registry record's member as it is; null when it had none
};

// Unpacks `package_path` into `staging` (a fresh folder, made here) for the extension `id`, writes the
// marker and answers the parsed package.json. The caller removes `staging` on failure.
Result<Json> vsix_unpack(const std::string& package_path, const std::string& staging, std::string_view id,
                         const InstallMarkerFacts& facts, const VsixLimits& limits = {});

// The extension id a package.json names itself: "{publisher}.{name}" ("." when neither is a string).
std::string package_extension_id(const Json& package);

}  // namespace zolt::extensions
