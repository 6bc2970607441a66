// Pane states: the composer state of one pane (binding, agent, queue, history, hold note) and the
// composer and BRINDAXEL state of many panes in one read.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt {
struct AppState;
}

namespace zolt::composer {

// At most this many panes per pane_states call.
inline constexpr std::size_t kPaneStatesMax = 64;
// At most this many non-pending messages in a pane's history.
inline constexpr std::int64_t kPaneHistoryMax = 50;

// The ComposerPaneState of one pane as JSON: {"target", "sessionId", "engine", "running", "paused",
// "pending", "history", "screen", "hold"} in this order. A screen that cannot be read leaves engine and
// screen null and running false; a bad target or a database error fails the build.
Result<Json> build_pane_state(AppState& state, const std::string& target);

// One {"target", "composer", "brindo"} entry per target, in the order given. Every target is checked
// first; a pane whose composer state cannot be built gets null there.
Result<Json> pane_states(AppState& state, const std::vector<std::string>& targets);

}  // namespace zolt::composer
