// Turns a built front-end folder into the embedded asset table's source: Brotli entries, script
// hash sources and a perfect-hash layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compress_cache.h"

namespace zolt::tools {

struct PackedFile {
  std::string key;         // "/assets/index-ab12.js"
  std::string compressed;  // Brotli stream
  std::size_t plain_size = 0;
};

struct PerfectHash {
  std::uint64_t hash_key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slot_to_index;  // slot -> index into the key list
};

struct PackedTable {
  std::vector<PackedFile> files;            // in walk order
  std::vector<std::string> script_hashes;   // "'sha256-…='" per .js/.mjs file, in walk order
  PerfectHash hash;
};

// Finds displacements placing every key in its own slot; nothing when no hash key works.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string sha256_source(const std::string& bytes);

// Reads and compresses every regular file below `folder` at Brotli `quality`, through the compressed
// files kept in `cache` (none when empty).
std::optional<PackedTable> pack_folder(const std::string& folder, std::string& error, const std::string& cache = {},
                                       int quality = kShippedQuality);

// The C++ source defining embedded_asset_table().
std::string render_source(const PackedTable& table);

}  // namespace zolt::tools
