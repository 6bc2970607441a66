// asset_packer DIST OUTPUT.cpp: writes the embedded asset table for the front-end build in DIST.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "compress_cache.h"
#include "packer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_packer DIST OUTPUT.cpp\n");
    return 2;
  }
  std::string error;
  const std::string cache = zolt::tools::asset_cache_folder();
  const auto table = zolt::tools::pack_folder(argv[1], error, cache);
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
