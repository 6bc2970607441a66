// Binding interface channels to a running or ended terminal, with a gap-free replay of its screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

// The text that rebuilds the screen for a new channel; the caller holds the output and screen locks.
// A trimmed history is wrapped in a reset before it and the current modes after it. With `limit`, a
// history longer than that is cut to its end the same way, so a view that keeps only its recent
// lines need not parse the rest; not while the alternate screen shows, whose picture a cut loses.
std::string terminal_replay(const TerminalOutput& output, const ScreenModel& screen,
                            std::optional<std::size_t> limit = std::nullopt);

// Sends the replay on `sink` and makes it the terminal's channel, both under the output lock, so that
// every batch reaches the new channel exactly once. Answers {"meta": TerminalInfo, "replay": ""}.
Result<Json> terminal_attach(TerminalTable& table, std::uint32_t id, TerminalEventSink sink,
                             std::optional<std::size_t> replay_limit = std::nullopt);

// Clears the attached channel (the observer stays).
Result<void> terminal_detach(TerminalTable& table, std::uint32_t id);

// The recorded history as it is.
Result<std::string> terminal_snapshot(TerminalTable& table, std::uint32_t id);

}  // namespace zolt::terminals
