// Whether an agent terminal reports to the hook receiver, and the settings argument that makes it so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent_spec.h"
#include "core/app_state.h"

namespace zolt::agent_launch {

// The user setting that turns hooks off when it is the boolean false.
inline constexpr std::string_view kClaudeHooksSetting = "agents.claudeHooks";

// The settings argument of a terminal launch and whether it turns hooks on.
struct LaunchSettings {
  std::optional<std::string> argument;
  bool hooks = false;
};

// For an agent with a settings option that the installed version lists: "{settings_flag}={file}" with
// the hooks settings file while the receiver listens on `port` and hooks are on in the user settings;
// `readable_folders` are approved in it as additional directories (so no dialog asks about them).
// Without hooks, or when the file cannot be written, the folders alone go as inline JSON. Nothing
// when there is neither.
LaunchSettings launch_settings_argument(AppState& state, const agents::AgentSpec& spec,
                                        std::optional<std::uint16_t> port,
                                        const std::vector<std::string>& readable_folders = {});

}  // namespace zolt::agent_launch
