// Broadcast events to the whole interface ("fs-changed", "app-open-path", ...).
#pragma once

#include <functional>
#include <string_view>

#include "base/json.h"

namespace zolt::platform {

using EventEmitter = std::function<void(std::string_view name, const Json& payload)>;

// Sends an event to the page; dropped while no emitter is installed. Any thread.
void emit_event(std::string_view name, const Json& payload);

// Installs where events go (the bridge, a test recorder); returns the one it replaces.
EventEmitter set_event_emitter(EventEmitter emitter);

}  // namespace zolt::platform
