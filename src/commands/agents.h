// The agent commands' bodies that tests and benchmarks call directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent_launch/launch_preparation.h"
#include "agents/agent_mode.h"
#include "agents/probe.h"
#include "base/json.h"
#include "base/result.h"
#include "core/app_state.h"

namespace zolt::commands {

// agents_detect with the probes' waits given: the cached list unless `refresh` is set or nothing is
// cached yet, else a new detection that then replaces the cache.
Result<Json> agents_detect_with(AppState& state, bool refresh, const agents::ProbeLimits& limits);

// The launch request of the arguments that a terminal launch and a chat start share.
agent_launch::AgentLaunchRequest launch_request_of(
    std::string agent_id, std::optional<std::string> cwd, bool resume, std::optional<std::int64_t> profile_id,
    std::optional<std::string> task, std::optional<agents::AgentMode> mode,
    std::optional<agents::ReasoningEffort> effort, std::optional<std::string> model,
    std::optional<std::string> conversation_id, std::optional<bool> fork, std::optional<std::string> worktree_id);

}  // namespace zolt::commands
