// Shared by the memory benchmarks: one figure in KiB from a /proc file of "Key:   N kB" lines.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace zolt::bench {

// The number after `key` (with its colon, e.g. "VmRSS:") in `path`; -1 when unreadable.
inline long proc_figure_kib(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace zolt::bench
