// Correcting an agent terminal's hook state from what its screen shows: hooks are not sent for every
// change (a question answered at the keyboard, a turn that ends without a Stop), so the copy of the
// state that is answered to the interface is adjusted from the screen and the input times.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "terminals/screen_text.h"
#include "terminals/terminal_info.h"
#include "terminals/terminal_session.h"

namespace zolt::terminals {

// What the screen shows, as far as the adjustment needs it.
enum class HookScreenClass {
  Prompt,   // the agent's input prompt, empty
  Typed,    // the input line holds text
  Dialog,   // a dialog waits for an answer
  Busy,     // the agent is working
  Unknown,
};

// Classifies a screen for an agent engine ("shell" when the terminal names none). The agents' screen
// reader installs it at start; until then no adjustment is made.
using AgentScreenClassifier = std::function<HookScreenClass(std::string_view engine, const ScreenText& screen)>;
void set_agent_screen_classifier(AgentScreenClassifier classifier);

// How long a working agent whose input line is back (empty, or holding a draft) and shows no working
// line must stay quiet before it counts as ready.
inline constexpr std::uint64_t kHookQuietReadyMs = 4'000;

// The copy's hook state adjusted for a screen of class `screen` at wall-clock time `now_ms`; the
// copy unchanged when there is nothing to adjust.
TerminalInfo adjusted_hook_info(TerminalInfo copy, HookScreenClass screen, std::uint64_t now_ms);

// The same, reading the terminal's screen (under its screen lock) only when the copy has a hook state
// and runs. The caller holds no lock of the session.
TerminalInfo adjust_hook_state(TerminalSession& session, TerminalInfo copy);

}  // namespace zolt::terminals
