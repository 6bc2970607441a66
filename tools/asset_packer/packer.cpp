#include "packer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include <fmt/format.h>

#include "base/siphash.h"
#include "compress_cache.h"

namespace zolt::tools {

namespace {

struct KeyHash {
  std::uint32_t g, f1, f2;
};

KeyHash hash_key_text(std::uint64_t key, const std::string& text) {
  const auto h = base::siphash13_128(0, key, text);
  return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
          static_cast<std::uint32_t>(h.high)};
}

std::optional<PerfectHash> try_hash_key(const std::vector<std::string>& keys, std::uint64_t key) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const std::uint32_t bucket_count = std::max<std::uint32_t>(1, (n + 4) / 5);
  std::vector<KeyHash> hashes;
  for (const auto& k : keys) hashes.push_back(hash_key_text(key, k));
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  PerfectHash result;
  result.hash_key = key;
  result.displacements.assign(bucket_count, {0, 0});
  std::vector<std::optional<std::size_t>> slots(n);
  std::vector<std::uint32_t> tried;
  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        tried.clear();
        bool fits = true;
        for (std::size_t member : members) {
          const std::uint32_t slot = (d2 + hashes[member].f1 * d1 + hashes[member].f2) % n;
          if (slots[slot] || std::find(tried.begin(), tried.end(), slot) != tried.end()) {
            fits = false;
            break;
          }
          tried.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < members.size(); ++i) slots[tried[i]] = members[i];
        result.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  for (const auto& slot : slots) result.slot_to_index.push_back(*slot);
  return result;
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
  if (keys.empty()) return PerfectHash{1, {{0, 0}}, {}};
  // A fixed sequence of keys keeps the generated source the same from build to build.
  std::uint64_t key = 0x5a4f4c544d495256ULL;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto found = try_hash_key(keys, key)) return found;
    key = key * 6364136223846793005ULL + 1442695040888963407ULL;
  }
  return std::nullopt;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

std::optional<PackedTable> pack_folder(const std::string& folder, std::string& error, const std::string& cache,
                                       int quality) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  if (ec) {
    error = fmt::format("cannot read {}: {}", folder, ec.message());
    return std::nullopt;
  }
  std::sort(paths.begin(), paths.end());
  PackedTable table;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in.good() && !in.eof()) {
      error = fmt::format("cannot read {}", path.string());
      return std::nullopt;
    }
    const std::string plain = content.str();
    auto compressed = compress_through_cache(plain, cache, quality);
    if (!compressed) {
      error = fmt::format("cannot compress {}", path.string());
      return std::nullopt;
    }
    const std::string key = "/" + fs::relative(path, folder).generic_string();
    if (key.ends_with(".js") || key.ends_with(".mjs")) table.script_hashes.push_back(sha256_source(plain));
    table.files.push_back({key, std::move(*compressed), plain.size()});
  }
  std::vector<std::string> keys;
  for (const auto& file : table.files) keys.push_back(file.key);
  auto hash = build_perfect_hash(keys);
  if (!hash) {
    error = "no perfect hash found";
    return std::nullopt;
  }
  table.hash = std::move(*hash);
  return table;
}

std::string render_source(const PackedTable& table) {
  std::string out;
  out += "// Generated by the asset packer from the front-end build. Do not edit.\n";
  out += "#include <cstdint>\n\n#include \"web/asset_table.h\"\n\nnamespace zolt::web {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const auto& data = table.files[i].compressed;
    out += fmt::format("alignas(8) const std::uint8_t kData{}[{}] = {{", i, std::max<std::size_t>(1, data.size()));
    for (std::size_t j = 0; j < data.size(); ++j) {
      if (j % 24 == 0) out += "\n";
      out += fmt::format("{},", static_cast<unsigned>(static_cast<unsigned char>(data[j])));
    }
    out += "};\n";
  }
  out += "\nconst AssetEntry kEntries[] = {\n";
  for (std::size_t index : table.hash.slot_to_index) {
    const auto& file = table.files[index];
    out += fmt::format("    {{{}, {}, kData{}, {}}},\n", c_string(file.key), file.key.size(), index,
                       file.compressed.size());
  }
  if (table.files.empty()) out += "    {\"\", 0, nullptr, 0},\n";
  out += "};\n\nconst Displacement kDisplacements[] = {\n";
  for (const auto& [d1, d2] : table.hash.displacements) out += fmt::format("    {{{}u, {}u}},\n", d1, d2);
  out += "};\n\nconst CspHashSource kScriptHashes[] = {\n";
  for (const auto& source : table.script_hashes) out += fmt::format("    {{HashKind::Script, {}}},\n", c_string(source));
  if (table.script_hashes.empty()) out += "    {HashKind::Script, \"\"},\n";
  out += "};\n\n";
  // The page has no inline script or style: its own list is empty.
  out += "const PageHashes kPages[] = {{\"/index.html\", {}}};\n";
  out += "const Displacement kPageDisplacements[] = {{0u, 0u}};\n\n}  // namespace\n\n";
  out += "const EmbeddedAssetTable& embedded_asset_table() {\n";
  out += fmt::format("  static const EmbeddedAssetTable table{{\n      {{kEntries, {}}}, {}ULL, kDisplacements,\n",
                     table.files.size(), table.hash.hash_key);
  out += fmt::format("      {{kScriptHashes, {}}}, kPages, kPageDisplacements}};\n", table.script_hashes.size());
  out += "  return table;\n}\n\n}  // namespace zolt::web\n";
  return out;
}

}  // namespace zolt::tools
