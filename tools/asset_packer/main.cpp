// asset_packer DIST OUTPUT.cpp [--quality=N]: writes the embedded asset table for the front-end build in
// DIST, its files compressed at Brotli quality N (0 to 11; the highest when not given).
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "compress_cache.h"
#include "packer.h"

int main(int argc, char** argv) {
  int quality = zolt::tools::kShippedQuality;
  bool usage_ok = argc == 3;
  if (argc == 4) {
    constexpr std::string_view option = "--quality=";
    const std::string_view asked = argv[3];
    const char* end = asked.data() + asked.size();
    const auto parsed = asked.starts_with(option) ? std::from_chars(asked.data() + option.size(), end, quality)
                                                  : std::from_chars_result{asked.data(), std::errc::invalid_argument};
    usage_ok = parsed.ec == std::errc{} && parsed.ptr == end && quality >= 0 && quality <= 11;
  }
  if (!usage_ok) {
    std::fprintf(stderr, "usage: asset_packer DIST OUTPUT.cpp [--quality=0..11]\n");
    return 2;
  }
  std::string error;
  const std::string cache = zolt::tools::asset_cache_folder();
  const auto table = zolt::tools::pack_folder(argv[1], error, cache, quality);
  zolt::tools::prune_asset_cache(cache);
  if (!table) {
    std::fprintf(stderr, "asset_packer: %s\n", error.c_str());
    return 1;
  }
  const std::string source = zolt::tools::render_source(*table);
  // Rewrite only on change, so an unchanged front end does not recompile the table.
  std::ifstream old(argv[2], std::ios::binary);
  std::ostringstream previous;
  if (old) previous << old.rdbuf();
  if (previous.str() == source) return 0;
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.good()) {
      std::fprintf(stderr, "asset_packer: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  return std::rename(temporary.c_str(), argv[2]) == 0 ? 0 : 1;
}
