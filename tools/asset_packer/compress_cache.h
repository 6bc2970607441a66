// Brotli at its highest quality takes most of a front-end packing; a file's compressed form is kept by
// the hash of its content, so a build after a change compresses only the files that changed, and the
// test command's two builds (and every clone on the machine) compress the same bundle once.
#pragma once

#include <brotli/encode.h>

#include <optional>
#include <string>

namespace zolt::tools {

// What the program ships with. Builds that are only tested pack at a lower quality: the highest took a
// minute of a small machine's processor per build, the streams stay the same format.
constexpr int kShippedQuality = BROTLI_MAX_QUALITY;

// The cache folder: ZOLT_ASSET_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/zoltmirva-assets; empty when
// ZOLT_ASSET_CACHE is set to "" (no cache) or no home is known.
std::string asset_cache_folder();

// `plain` compressed at `quality` (0 to 11), from `folder` when it holds it (an empty folder means no
// cache); a fresh result is stored there for the next build. Nothing when Brotli fails.
std::optional<std::string> compress_through_cache(const std::string& plain, const std::string& folder,
                                                  int quality = kShippedQuality);

// Removes entries nobody has used for two weeks, so the cache does not grow with every front-end change.
void prune_asset_cache(const std::string& folder);

}  // namespace zolt::tools
