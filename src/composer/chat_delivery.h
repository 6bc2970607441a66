// Delivery of queued messages to chat sessions: the queue of target "session-{id}" goes to chat session
// id as the user's next message, one at a time, each when the session waits for one.
#pragma once

#include <string>
#include <vector>

#include "composer/driver.h"
#include "core/app_state.h"

namespace zolt::composer {

// Handles every chat session of the registry once; answers the targets whose message was claimed.
std::vector<std::string> chat_step(AppState& state, const DriverTimings& timings);

}  // namespace zolt::composer
