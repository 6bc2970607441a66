/*
 * Reads the system clocks and turns their values into milliseconds or text. Wall-clock readings
 * can jump when the system time is set, so differences between two moments belong on the steady
 * clock.
 */
#include "base/time.h"

#include <chrono>
#include <ctime>

namespace zolt::base {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t now_ms_clamped() {
  const std::int64_t ms = now_ms();
  return ms < 0 ? 0 : ms;
}

std::int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double clock_ms(int clock_id) {
  // Zeroed first, so a clock id the system rejects yields 0.
  timespec now{};
  clock_gettime(static_cast<clockid_t>(clock_id), &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string utc_time_text(std::int64_t ms, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
#pragma GCC diagnostic pop
  return std::string(buffer, length);
}

}  // namespace zolt::base
