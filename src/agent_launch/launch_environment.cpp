/*
 * Makes the hook token for a terminal and lists the variables to strip from its environment.
 */
#include "agent_launch/launch_environment.h"

#include <algorithm>

#include "base/uuid.h"

namespace zolt::agent_launch {

std::string new_hook_token() {
  std::string token = base::uuid_v4();
  std::erase(token, '-');
  return token;
}

std::vector<terminals::EnvChange> program_variables_removed(const std::vector<std::string>& environment) {
  std::vector<terminals::EnvChange> changes;
  for (const auto& entry : environment) {
    if (!entry.starts_with("ZOLT_")) continue;
    // Cuts at the first equals sign: "ZOLT_A=b=c" gives "ZOLT_A". An entry without one is taken
    // whole, as substr accepts npos.
    const auto equals = entry.find('=');
    changes.emplace_back(entry.substr(0, equals), std::nullopt);
  }
  return changes;
}

}  // namespace zolt::agent_launch
