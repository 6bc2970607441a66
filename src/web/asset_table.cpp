/*
 * Finds embedded files by key and unpacks them. A perfect hash gives one slot per key, and the key
 * stored there is compared to tell a hit from a miss. Pages have a second table of the same kind,
 * sharing the hash key, that leads to their own policy hashes. A missing file and a broken one
 * both come back as no value.
 */
#include "web/asset_table.h"

#include <brotli/decode.h>

#include <cstring>
#include <memory>

#include "base/siphash.h"

namespace zolt::web {

// The slot count and the displacement list must not be zero or empty, as both are divisors; the
// two callers test this first. With f1 = 5, f2 = 7, d1 = 2, d2 = 3 and 8 slots, the sum is 20 and
// the slot is 4.
std::uint32_t perfect_hash_slot(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                std::uint32_t slots, std::string_view key) {
  const base::Hash128 hash = base::siphash13_128(0, hash_key, key);
  const auto g = static_cast<std::uint32_t>(hash.low >> 32);
  const auto f1 = static_cast<std::uint32_t>(hash.low);
  const auto f2 = static_cast<std::uint32_t>(hash.high);
  const Displacement& d = displacements[g % displacements.size()];
  // Wrapping 32-bit arithmetic, as the generator computed it.
  return (d.d2 + f1 * d.d1 + f2) % slots;
}

const AssetEntry* asset_find(const EmbeddedAssetTable& table, std::string_view key) {
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const auto slot = perfect_hash_slot(table.hash_key, table.displacements,
                                      static_cast<std::uint32_t>(table.entries.size()), key);
  const AssetEntry& entry = table.entries[slot];
  // An unknown key also lands on some slot, so the stored key must be compared. Testing the length
  // first keeps memcmp inside both texts.
  if (entry.key_length != key.size() || std::memcmp(entry.key, key.data(), key.size()) != 0) return nullptr;
  return &entry;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  constexpr std::size_t kChunk = 4096;
  std::uint8_t buffer[kChunk];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    const std::size_t feed = std::min(kChunk, compressed.size() - offset);
    std::size_t available_in = feed;
    const std::uint8_t* next_in = compressed.data() + offset;
    // One piece of input can unpack to more than the buffer holds, so the buffer is emptied and
    // reused until the decoder stops asking for room.
    do {
      std::size_t available_out = kChunk;
      std::uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                             nullptr);
      out.append(reinterpret_cast<const char*>(buffer), kChunk - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Only consumed bytes count. An input of 10000 bytes is fed as 4096, 4096 and 1808.
    offset += feed - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (offset >= compressed.size()) return std::nullopt;  // the stream ended early
  }
}

std::optional<std::string> asset_get(const EmbeddedAssetTable& table, std::string_view key) {
  const AssetEntry* entry = asset_find(table, key);
  if (!entry) return std::nullopt;
  return brotli_decompress({entry->data, entry->data_length});
}

std::vector<CspHashSource> asset_csp_hashes(const EmbeddedAssetTable& table, std::string_view page_key) {
  std::vector<CspHashSource> out(table.script_hashes.begin(), table.script_hashes.end());
  if (table.pages.empty() || table.page_displacements.empty()) return out;
  const auto slot = perfect_hash_slot(table.hash_key, table.page_displacements,
                                      static_cast<std::uint32_t>(table.pages.size()), page_key);
  const PageHashes& page = table.pages[slot];
  // The shared script hashes go to every page, while these are added only when the slot really
  // belongs to this page.
  if (page_key == page.key) out.insert(out.end(), page.sources.begin(), page.sources.end());
  return out;
}

}  // namespace zolt::web
