// A budget for what a server prints that is not a message: a burst, then a steady rate. A server past
// it floods, and what it prints then is not kept.
#pragma once

#include <cstdint>

namespace zolt::tools::detail {

class FloodMeter {
 public:
  // `burst` lines at once, then `per_second` lines a second.
  FloodMeter(double burst, double per_second) : m_burst(burst), m_rate(per_second), m_tokens(burst) {}

  // Takes one line at `now_ms` (monotonic); false when the budget is spent.
  bool take(std::int64_t now_ms);

 private:
  double m_burst;
  double m_rate;
  double m_tokens;
  std::int64_t m_last_ms = -1;
};

}  // namespace zolt::tools::detail
