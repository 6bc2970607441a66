// Whether an agent terminal reports to the hook receiver, and the settings argument that makes it so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agents/agent_spec.h"
#include "core/app_state.h"

namespace zolt::agent_launch {

// The user setting that turns hooks off when it is the boolean false.
inline constexpr std::string_view kClaudeHooksSetting = "agents.claudeHooks";

// The settings argument ("{settings_flag}={file}") for an agent with a settings option while the hook
// receiver listens on `port`, or nothing when hooks are off: turned off in the user settings, not
// supported by the installed version, or the settings file could not be written.
std::optional<std::string> hooks_settings_argument(AppState& state, const agents::AgentSpec& spec,
                                                   std::optional<std::uint16_t> port);

}  // namespace zolt::agent_launch
