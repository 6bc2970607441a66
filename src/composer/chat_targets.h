// Composer targets that name a chat session ("session-" and its number) rather than a pane bound to an
// agent terminal: what such a target's agent looks like to the composer, and how it is interrupted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent_streams/registry.h"
#include "base/result.h"
#include "composer/screen_state.h"

namespace zolt::composer {

// "session-{id}": the composer target of chat session `id`.
std::string chat_target(std::uint32_t id);

// The chat session a target names, or nothing for any other target (a pane id, a number out of range,
// leading zeros).
std::optional<std::uint32_t> chat_target_session(std::string_view target);

// A chat session's state in the words of a terminal screen, so that a pane shows one kind of status
// whichever view it has: idle is "prompt", working "busy", a permission question "dialog".
AgentScreenState chat_screen_state(const agent_streams::ChatSessionInfo& info);

// Stops the session's current turn: an interrupt request to Claude Code, the end of the running turn
// for Codex. Conflict when the session is not working.
Result<void> interrupt_chat_session(agent_streams::ChatSessionRegistry& registry, std::uint32_t id);

}  // namespace zolt::composer
