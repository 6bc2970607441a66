// How an agent terminal's screen looks right now, as the composer and BRINDAXEL judge whether the agent
// can take a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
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

// Reads terminal `id`'s screen and classifies it for its agent ("shell" when it has none); Terminal
// "no terminal session {id}" once it is gone. Takes no composer lock.
Result<AgentScreen> agent_screen_state(terminals::TerminalTable& table, std::uint32_t id);

}  // namespace zolt::composer
