#include "base/startup_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zolt::base {
namespace {

// The trace's times are milliseconds since this process began: they grow with the wall of time at the
// same rate (not in clock ticks), and they already count the time spent before the first reading.
TEST(StartupTrace, CountsMillisecondsFromTheProcessStart) {
  const auto steady_before = std::chrono::steady_clock::now();
  const double first = ms_since_process_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double second = ms_since_process_start();
  const double slept =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - steady_before).count();
  EXPECT_GE(first, 0.0);
  // The start is known to the kernel's clock tick (10 ms at most).
  EXPECT_NEAR(second - first, slept, 25.0);
  EXPECT_GE(second, slept - 10.0);
}

}  // namespace
}  // namespace zolt::base
