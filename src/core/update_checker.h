// Checking for a newer release and downloading it, on demand and every six hours in the background.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/update_state.h"

namespace zolt::core {

// One check from start to end; single-flight. `actor` is who asked: "user" for the command, "app"
// for the background thread (the audit row of a downloaded release names it).
UpdateStatus check_and_download(AppState& state, std::string_view actor);

// The body of the thread "zolt-updates": waits `first_delay`, then checks every six hours while
// updates are automatic. Never returns.
[[noreturn]] void run_update_checker(AppState& state, std::chrono::seconds first_delay);

// Starts "zolt-updates" with the 60-second first delay.
void start_update_checker(const std::shared_ptr<AppState>& state);

}  // namespace zolt::core
