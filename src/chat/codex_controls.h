// The controls of a Codex chat session: they change what its next turns run with, or the running turn.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agent_streams/session.h"
#include "base/result.h"

namespace zolt::chat {

// Ends the running turn, if any; between turns nothing changes.
Result<void> codex_interrupt(agent_streams::ChatSession& session);
// Starts a new conversation now, or after the running turn and the turns queued behind it.
Result<void> codex_clear(const std::shared_ptr<agent_streams::ChatSession>& session);
Result<void> codex_set_model(agent_streams::ChatSession& session, std::optional<std::string> model);
Result<void> codex_set_mode(agent_streams::ChatSession& session, std::optional<std::string> sandbox,
                            std::optional<std::string> preamble);
Result<void> codex_set_effort(agent_streams::ChatSession& session, std::optional<std::string> effort);

}  // namespace zolt::chat
