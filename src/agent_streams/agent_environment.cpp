/*
 * Builds the child's environment from a copy of this process's own, changed first by the fixes and
 * then by the session's entries, so for the same name the session's entry wins.
 */
#include <string>
#include <string_view>
#include <vector>

#include "agent_streams/claude_session.h"

extern char** environ;

namespace zolt::agent_streams {

namespace {

// Removes every item of that name before adding one, so no duplicate stays; an entry without a
// value only removes.
void apply_entry(std::vector<std::string>& environment, const EnvEntry& entry) {
  // The "=" keeps an entry for PATH from also matching "PATH_EXTRA=x".
  const std::string prefix = entry.first + "=";
  std::erase_if(environment, [&](const std::string& item) { return item.starts_with(prefix); });
  if (entry.second) environment.push_back(prefix + *entry.second);
}

}  // namespace

void apply_agent_environment(base::SpawnOptions& command, const std::vector<EnvEntry>& fixes,
                             const std::vector<EnvEntry>& entries) {
  std::vector<std::string> environment;
  for (char** item = environ; item && *item; ++item) environment.emplace_back(*item);
  for (const auto& fix : fixes) apply_entry(environment, fix);
  for (const auto& entry : entries) {
    // A name that holds "=" or is empty would change another variable than the one named.
    if (entry.first.empty() || entry.first.find('=') != std::string::npos) continue;
    apply_entry(environment, entry);
  }
  command.env = std::move(environment);
}

}  // namespace zolt::agent_streams
