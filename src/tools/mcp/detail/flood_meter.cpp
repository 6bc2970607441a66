/*
 * Refills a token budget by elapsed time and spends one token per line.
 */
#include "tools/mcp/detail/flood_meter.h"

#include <algorithm>

namespace zolt::tools::detail {

bool FloodMeter::take(std::int64_t now_ms) {
  if (m_last_ms >= 0 && now_ms > m_last_ms) {
    // At a rate of 50, 100 ms add 5 tokens.
    m_tokens = std::min(m_burst, m_tokens + static_cast<double>(now_ms - m_last_ms) * m_rate / 1000.0);
  }
  m_last_ms = std::max(m_last_ms, now_ms);
  if (m_tokens < 1.0) return false;
  m_tokens -= 1.0;
  return true;
}

}  // namespace zolt::tools::detail
