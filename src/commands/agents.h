// The agent commands' bodies that tests and benchmarks call directly.
#pragma once

#include "agents/probe.h"
#include "base/json.h"
#include "base/result.h"
#include "core/app_state.h"

namespace zolt::commands {

// agents_detect with the probes' waits given: the cached list unless `refresh` is set or nothing is
// cached yet, else a new detection that then replaces the cache.
Result<Json> agents_detect_with(AppState& state, bool refresh, const agents::ProbeLimits& limits);

}  // namespace zolt::commands
