// Shared by the benchmarks: timing one call, min/median/max of interleaved rounds, and the
// machine's load average printed beside the figures.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

// The time the processors this process may run on spent busy, idle and stolen (a virtual machine's
// host running something else while the guest had work for them), from /proc/stat. On a shared
// virtual machine the host can take most of the processors' time: a woken thread then waits for the
// host, which nothing in the guest can shorten, so latency figures print the share beside them.
struct ProcessorTime {
  unsigned long long busy = 0, idle = 0, steal = 0;

  static ProcessorTime now() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool known = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    ProcessorTime total;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      std::istringstream fields(line.substr(3));
      int cpu = 0;
      unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
      fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
      if (known && (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))) continue;
      total.busy += user + nice + system + irq + softirq;
      total.idle += idle + iowait;
      total.steal += steal;
    }
    return total;
  }
};

// "steal N% of the time the processors had work" between two readings.
inline std::string steal_share(const ProcessorTime& before, const ProcessorTime& after) {
  const double busy = static_cast<double>(after.busy - before.busy);
  const double steal = static_cast<double>(after.steal - before.steal);
  if (busy + steal <= 0) return "steal unknown";
  return fmt::format("host steal {:.0f}% of the time the processors had work", 100.0 * steal / (busy + steal));
}

}  // namespace zolt::bench
