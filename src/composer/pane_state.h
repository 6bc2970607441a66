// The composer state of one pane as the interface shows it: binding, agent screen, pause, queue,
// history and hold note.
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "composer/composer_state.h"
#include "store/database.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

// How many of a pane's finished messages it shows.
inline constexpr std::uint32_t kPaneHistory = 50;

// {"target", "sessionId", "engine", "running", "paused", "pending", "history", "screen", "hold"}. The target is
// checked first; a screen that cannot be read leaves engine and screen null and running false; a
// database failure is the answer.
Result<Json> composer_pane_state(ComposerState& composer, store::Database& db, terminals::TerminalTable& table,
                                 std::string_view target);

}  // namespace zolt::composer
