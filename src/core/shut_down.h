// The ordered shut-down on the framework's exit event: nothing the program started outlives it, open
// agent runs are closed, the window's geometry is kept, and the data directory is let go last.
#pragma once

#include <memory>

#include "core/app_state.h"

namespace zolt::core {

// Every step is best-effort and silent. Without a state (the set-up hook failed before registering it)
// nothing happens.
void shut_down(const std::shared_ptr<AppState>& state);

}  // namespace zolt::core
