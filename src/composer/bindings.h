// Which agent terminal a pane's composer types into, the driver's hold notes, and how that agent's
// screen looks right now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "composer/composer_state.h"
#include "store/database.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

// The classification of an agent terminal's screen: `state` is "prompt", "draft", "dialog", "busy" or
// "unknown", `reason` the reader's sentence on what it saw.
struct AgentScreenState {
  std::string state;
  std::string reason;
};

// {"state", "reason"}.
Json agent_screen_state_to_json(const AgentScreenState& screen);

struct AgentScreen {
  AgentScreenState screen;
  std::optional<std::string> engine;  // the terminal's agent id; none for a plain shell
  bool running = false;
};

// The terminal bound to exactly this target, read under the bindings lock.
std::optional<std::uint32_t> bound_session(ComposerState& composer, std::string_view target);

// Reads terminal `id`'s screen and classifies it for its agent ("shell" when it has none); Terminal
// "no terminal session {id}" once it is gone. Takes no composer lock.
Result<AgentScreen> agent_screen_state(terminals::TerminalTable& table, std::uint32_t id);

// Sets the target's hold note, or clears it when `note` is none.
void composer_set_note(ComposerState& composer, std::string_view target, std::optional<std::string_view> note);
std::optional<std::string> composer_note_of(ComposerState& composer, std::string_view target);

// Binds the target to terminal `session`, or unbinds it when none. A target bound to the same terminal
// before gives its pending messages (behind the target's own) and its pause to this one and is
// unbound, so a terminal that moves to another pane keeps its queue. Clears the target's hold note.
// Validates the target first; a database failure stops it part way (see the command's description).
Result<void> composer_bind(ComposerState& composer, store::Database& db, std::string_view target,
                           std::optional<std::uint32_t> session);

}  // namespace zolt::composer
