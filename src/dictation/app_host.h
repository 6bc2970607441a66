// The engine's host in the program: settings from the application state, events to the main window.
#pragma once

#include <memory>

#include "dictation/host.h"

namespace zolt {
struct AppState;
}

namespace zolt::dictation {

// Holds the state weakly: the host outlives nothing it reads.
std::shared_ptr<DictationHost> make_app_dictation_host(const std::shared_ptr<AppState>& state);

}  // namespace zolt::dictation
