// The embedded front-end files: Brotli streams behind a perfect hash, with the script hash sources
// that the content security policy of every HTML page carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::web {

struct AssetEntry {
  const char* key;
  std::size_t key_length;
  const std::uint8_t* data;
  std::size_t data_length;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

enum class HashKind { Script, Style };

struct CspHashSource {
  HashKind kind;
  const char* text;  // "'sha256-…='"
};

// One page's own inline hash sources.
struct PageHashes {
  const char* key;
  std::span<const CspHashSource> sources;
};

struct EmbeddedAssetTable {
  std::span<const AssetEntry> entries;  // in slot order
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const CspHashSource> script_hashes;
  std::span<const PageHashes> pages;  // in slot order
  std::span<const Displacement> page_displacements;
};

// The table generated from the front-end build and linked into the program.
const EmbeddedAssetTable& embedded_asset_table();

// The slot a key hashes to, for a table of `slots` entries with these displacements.
std::uint32_t perfect_hash_slot(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                std::uint32_t slots, std::string_view key);

// The compressed entry of `key`, or null.
const AssetEntry* asset_find(const EmbeddedAssetTable& table, std::string_view key);

// The decompressed file, or nothing when the key is absent or its stream does not decompress.
std::optional<std::string> asset_get(const EmbeddedAssetTable& table, std::string_view key);

// The script hash list followed by the page's own inline hash sources.
std::vector<CspHashSource> asset_csp_hashes(const EmbeddedAssetTable& table, std::string_view page_key);

// Decompresses one Brotli stream; nothing when it is not a complete, valid stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace zolt::web
