// The working folder of an agent launch: an agent worktree that must still be the one the program
// made, a teammate's sub-folder, or the folder asked for.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "composer/roster.h"
#include "core/app_state.h"

namespace zolt::agent_launch {

// The folder to start in. Blocking (database, git, file system); no lock is held while git runs.
Result<std::string> launch_working_folder(AppState& state, const std::optional<composer::Teammate>& teammate,
                                          const std::optional<std::string>& worktree_id,
                                          const std::optional<std::string>& cwd);

}  // namespace zolt::agent_launch
