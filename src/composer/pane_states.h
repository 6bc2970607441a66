// Pane states: the composer and BRINDAXEL state of many panes in one read.
#pragma once

#include <cstddef>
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

// One {"target", "composer", "brindo"} entry per target, in the order given. Every target is checked
// first; a pane whose composer state cannot be read gets null there, and a pane without a run null as
// its "brindo".
Result<Json> pane_states(AppState& state, const std::vector<std::string>& targets);

}  // namespace zolt::composer
