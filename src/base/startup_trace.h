// Start-up timing lines: when ZOLT_STARTUP_TRACE is set, each step of the start prints one line on
// standard error with the milliseconds since the process began, so the slow steps can be found.
#pragma once

#include <string_view>

namespace zolt::base {

// Whether the start-up steps are being timed (ZOLT_STARTUP_TRACE is set); read once.
bool startup_trace_on();

// Milliseconds since the process began (the kernel's start time of this process, to its clock tick).
double ms_since_process_start();

// Prints "zolt-trace <ms> <step>" on standard error when the trace is on; otherwise does nothing.
void trace_startup_step(std::string_view step);

}  // namespace zolt::base
