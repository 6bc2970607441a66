// Installing the downloaded release and restarting in it.
#pragma once

#include <string>

#include "base/result.h"

namespace zolt {
struct AppState;
}

namespace zolt::core {

// Checks and installs the waiting package, then restarts: returns only with a failure (a Conflict whose
// message is for the user), the package then waiting again for another try.
Result<void> install_update(AppState& state);

}  // namespace zolt::core
