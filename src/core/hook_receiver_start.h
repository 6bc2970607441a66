// Starting the receiver of agents' hooks during set-up and clearing settings files of earlier runs.
#pragma once

#include <string>

#include "core/app_state.h"

namespace zolt::core {

// Starts the receiver with the terminal table as its sink and records its port in `state`; on failure
// prints one line on standard error and the program goes on without hooks. Never fails.
void start_hook_receiver(AppState& state, const std::string& data_dir);

}  // namespace zolt::core
