#include "base/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/proc_stat.h"
#include "base/time.h"

namespace zolt::base {

namespace {

double boot_clock_ms() { return clock_ms(CLOCK_BOOTTIME); }

// The kernel counts a process's start in clock ticks after boot, on the same clock as CLOCK_BOOTTIME.
double process_start_ms() {
  static const double start = [] {
    const auto stat = read_proc_stat(::getpid());
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!stat || ticks <= 0) return boot_clock_ms();
    return static_cast<double>(stat->start_time) * 1000.0 / static_cast<double>(ticks);
  }();
  return start;
}

}  // namespace

bool startup_trace_on() {
  static const bool on = std::getenv("ZOLT_STARTUP_TRACE") != nullptr;
  return on;
}

double ms_since_process_start() {
  return boot_clock_ms() - process_start_ms();
}

void trace_startup_step(std::string_view step) {
  if (!startup_trace_on()) return;
  std::fprintf(stderr, "zolt-trace %8.1f %.*s\n", ms_since_process_start(), static_cast<int>(step.size()), step.data());
}

}  // namespace zolt::base
