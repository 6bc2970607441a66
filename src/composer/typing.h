// Typing one composer message into an agent's terminal: the whole text in one bracketed paste, then the
// screen is watched until the text shows in the agent's input line, and only then is Enter pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminals/terminal_table.h"

namespace zolt::composer {

struct PasteOutcome {
  enum class Kind {
    Entered,  // written and Enter pressed
    Refused,  // nothing was written: the message may be tried again
    Failed,   // written in whole or part but not submitted: never tried again
  };
  Kind kind = Kind::Failed;
  std::string message;  // why, for Refused and Failed
};

// The waits of one paste; parameters so that tests can shorten them.
struct PasteTimings {
  int poll_ms = 25;
  int dialog_window_ms = 150;  // a dialog or busy screen that lasts this long fails the paste
  int confirm_limit_ms = 3000;
  int blind_enter_ms = 150;  // the pause before Enter when the screen is not read
};

inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Pastes `text` (already checked by validate_composer_message) into terminal `id` and presses Enter
// once the agent's input line shows it. With no engine the screen is not read and Enter follows a short
// pause. The caller holds the typing lock and no database lock; returns within about the confirmation
// limit plus one screen read.
PasteOutcome paste_into_agent(terminals::TerminalTable& table, std::uint32_t id,
                              const std::optional<std::string>& engine, std::string_view text,
                              const PasteTimings& timings = {});

}  // namespace zolt::composer
