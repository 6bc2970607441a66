// Binding a pane's composer to the agent terminal it shows, and the driver's hold notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "composer/composer_state.h"
#include "composer/screen_state.h"
#include "store/database.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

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
