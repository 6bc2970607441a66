// Wall-clock and monotonic time in milliseconds.
#pragma once

#include <cstdint>
#include <string>

namespace zolt::base {

// Milliseconds since the Unix epoch.
std::int64_t now_ms();

// Milliseconds since the Unix epoch, 0 when the clock reads before it: for times that are stored or
// sent as counts that must not be negative.
std::int64_t now_ms_clamped();

// Milliseconds on a clock that never goes back, for time limits.
std::int64_t monotonic_ms();

// Milliseconds with their fraction on the given clock (CLOCK_REALTIME, CLOCK_BOOTTIME…), for timings.
double clock_ms(int clock_id);

// UTC time as "YYYYMMDDTHHMMSSZ"-style text built with `format` (strftime syntax).
std::string utc_time_text(std::int64_t ms, const char* format);

}  // namespace zolt::base
