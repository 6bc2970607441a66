// Shared by the benchmarks: timing one call, min/median/max of interleaved rounds, and the
// machine's load average printed beside the figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zolt::bench {

template <typename F>
double time_ms(F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct RoundStats {
  double min = 0;
  double median = 0;
  double max = 0;
};

inline RoundStats round_stats(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

inline std::string min_median_max(const RoundStats& stats) {
  return fmt::format("{:.1f}/{:.1f}/{:.1f}", stats.min, stats.median, stats.max);
}

// The 1, 5 and 15 minute load averages, so figures taken on a busy machine say so.
inline std::string load_average() {
  std::FILE* file = std::fopen("/proc/loadavg", "re");
  if (!file) return "unknown";
  char buffer[128] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  std::string text(buffer, got);
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = text.find(' ', end + (field ? 1 : 0));
  return text.substr(0, end);
}

}  // namespace zolt::bench
