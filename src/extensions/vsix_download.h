// Downloading a VSIX package to a file in pieces, hashed on the way, never held in memory whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "extensions/install_registry.h"

namespace zolt::extensions {

inline constexpr std::uint64_t kDownloadLimit = 419'430'400;

// Downloads `url` into `path` (created, or truncated) and answers the SHA-256 of what arrived as 64
// lower-case hex digits. An announced length above `limit` fails before the file exists; a body that
// grows past it fails as it arrives (TooLarge naming the URL). When `expected` is given and differs:
// Conflict "{id}: the download does not match the registry's SHA-256 ...".
Result<std::string> vsix_download(const InstallRegistry& registry, const std::string& url, const std::string& path,
                                  const std::optional<std::string>& expected, const std::string& id,
                                  std::uint64_t limit = kDownloadLimit);

// The digest in a checksum text: its first white-space separated word, lower-cased, when that is
// exactly 64 hex digits; else nothing.
std::optional<std::string> registry_sha256_parse(std::string_view text);

}  // namespace zolt::extensions
