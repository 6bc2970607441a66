/*
 * Looks up Brotli output in a folder by a name built from the input's SHA-256 and the settings,
 * and compresses only on a miss. Write times link the two entry points: a hit renews its entry's
 * time, and pruning deletes files whose time is too old. An empty folder name turns both storing
 * and pruning off.
 */
#include "compress_cache.h"

#include <brotli/encode.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/atomic_file.h"

namespace zolt::tools {

namespace {

constexpr int kWindow = 22;

std::optional<std::string> brotli_compress(const std::string& plain, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  // In: the buffer's capacity. Out: the stream's length, to which the buffer is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, kWindow, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// The settings are part of the name: a change of quality or window never reads an old entry.
std::string entry_name(const std::string& plain, int quality) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
  std::string name;
  // Two digits per byte, so 10 gives "0a" and the digest always fills 64 characters; at quality 11
  // the name then ends in "-q11-w22.br".
  for (unsigned char byte : digest) name += fmt::format("{:02x}", byte);
  return fmt::format("{}-q{}-w{}.br", name, quality, kWindow);
}

}  // namespace

std::string asset_cache_folder() {
  // Unlike the variables below, this one counts even when empty.
  if (const char* asked = std::getenv("ZOLT_ASSET_CACHE")) return asked;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return std::string(cache) + "/zoltmirva-assets";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/zoltmirva-assets";
  return {};
}

std::optional<std::string> compress_through_cache(const std::string& plain, const std::string& folder, int quality) {
  namespace fs = std::filesystem;
  if (folder.empty()) return brotli_compress(plain, quality);
  const fs::path entry = fs::path(folder) / entry_name(plain, quality);
  std::error_code ec;
  // With an error code nothing throws here: an entry that cannot be examined counts as a miss.
  if (fs::is_regular_file(entry, ec)) {
    std::ifstream in(entry, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.good() || in.eof()) {
      fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);  // marks it used, for pruning
      return content.str();
    }
  }
  auto compressed = brotli_compress(plain, quality);
  if (!compressed) return std::nullopt;
  // A cache that cannot be written only costs the next build the compression again.
  fs::create_directories(folder, ec);
  (void)base::write_file_atomically(entry.string(), *compressed);
  return compressed;
}

void prune_asset_cache(const std::string& folder) {
  namespace fs = std::filesystem;
  if (folder.empty()) return;
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24 * 14);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // A failed time query returns the earliest time, which would pass as old, so the error is
    // tested after the comparison.
    if (it->is_regular_file(entry_ec) && it->last_write_time(entry_ec) < cutoff && !entry_ec) {
      fs::remove(it->path(), entry_ec);
    }
  }
}

}  // namespace zolt::tools
