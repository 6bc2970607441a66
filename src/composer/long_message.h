// A composer message too long to paste safely into an agent's terminal: the whole text is left in a
// file of the agent's folder and a one-line message naming it is pasted instead. Agents that show a
// paste literally lose a long one (its prompt scrolls off the screen), so it could never be confirmed
// and would stay half-typed in the agent's input line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "composer/correction_output.h"
#include "composer/typing.h"
#include "core/app_state.h"

namespace zolt::composer {

// The limit of a quoted output plus room for the lines a correction puts around its quote: a BRINDAXEL
// correction quoting the most is still pasted whole; a longer message goes through a file.
inline constexpr std::size_t kPastedMessageBytes = kPastedOutputBytes + 512;
inline constexpr std::size_t kPastedMessageLines = kPastedOutputLines + 6;

// Whether the message is short enough to paste as it is.
bool message_fits_in_a_paste(std::string_view text);

// The one line pasted in place of a long message kept in `file` (as the agent should read the path).
std::string long_message_pointer(std::string_view file);

// Pastes message `message_id` into the agent of terminal `session` like paste_into_agent; a message too
// long to paste is written to ".zoltmirva/composer/message-ID.txt" in the agent's folder first and
// the pointer to it pasted instead. When the file cannot be written nothing is typed and the outcome
// is Failed: the same write would fail again, and a retry must not paste the long text after all.
PasteOutcome deliver_into_agent(AppState& state, std::uint32_t session, const std::optional<std::string>& engine,
                                std::int64_t message_id, std::string_view text, const PasteTimings& timings = {});

}  // namespace zolt::composer
