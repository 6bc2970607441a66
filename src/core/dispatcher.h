// dispatch_command: finds a call's command by exact name and starts it.
#pragma once

#include <atomic>

#include "core/command_table.h"

namespace zolt::core {

// Set by github_connect_cancel; cleared when a device flow starts; read between polls of its wait.
extern std::atomic<bool> g_device_flow_cancel;

// True when a command of that name exists and has been started (or answered); false, with the
// call left unanswered, when no command has the name.
bool dispatch_command(platform::Invoke invoke, const CommandTable& table, const CommandContext& context);

}  // namespace zolt::core
