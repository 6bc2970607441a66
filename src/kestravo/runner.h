// The mission runner: one pass on every tick of the composer driver. It applies the outcomes that
// arrived, starts the planner of every planning mission, readies, blocks and starts the tasks of every
// running mission, and integrates or ends a mission once all its tasks have ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestravo/agent_host.h"
#include "kestravo/outcome_handling.h"
#include "kestravo/state.h"

namespace zolt {
struct AppState;
}

namespace zolt::kestravo {

// One pass. Answers the ids of the missions that changed, each once, in byte order; the caller
// broadcasts "kestravo-changed" for each.
std::vector<std::string> kestravo_step(const std::shared_ptr<KestravoState>& state,
                                       const std::shared_ptr<AgentHost>& host,
                                       const WorkStarter& starter = default_work_starter());

// The planner's part of a composer driver pass, for the driver's set-up: one host built now and kept
// for every pass.
std::function<std::vector<std::string>(AppState&)> driver_planner_step();

}  // namespace zolt::kestravo
