// The folder an agent in a terminal works in, where files meant for it are left.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.h"

namespace zolt::composer {

// The agent's own active worktree when it has one, else the workspace's first root, else the
// terminal's folder.
std::string agent_folder(AppState& state, std::uint32_t session_id, const std::string& terminal_cwd);

}  // namespace zolt::composer
