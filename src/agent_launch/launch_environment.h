// The environment an agent terminal gets on top of the clean child environment, and its hook token.
#pragma once

#include <string>
#include <vector>

#include "terminals/spawn.h"

namespace zolt::agent_launch {

// A new per-terminal hook token: a random version-4 UUID as 32 lower-case hex digits, no hyphens.
std::string new_hook_token();

// Removes every ZOLT_ variable of this program's own environment (`environment` as NAME=value entries):
// the program's settings and secrets are no business of an agent's. Variables the launch sets are added
// after these by the caller.
std::vector<terminals::EnvChange> program_variables_removed(const std::vector<std::string>& environment);

}  // namespace zolt::agent_launch
