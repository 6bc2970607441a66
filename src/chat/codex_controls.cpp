#include "chat/codex_controls.h"

#include <mutex>

#include "agent_streams/codex_turns.h"
#include "base/app_error.h"

namespace zolt::chat {

namespace {

AppError not_a_codex_session() {
  return AppError::terminal("not a Codex session");
}

AppError not_changeable(const std::string& what) {
  return AppError::invalid_input("a Codex chat session keeps the " + what +
                                 " it started with; start a new one to change it");
}

}  // namespace

Result<void> codex_interrupt(agent_streams::ChatSession& session) {
  TRY(agent_streams::codex_turn_interrupt(session));
  return {};
}

Result<void> codex_clear(const std::shared_ptr<agent_streams::ChatSession>& session) {
  agent_streams::CodexSession* codex = agent_streams::codex_part(*session);
  if (!codex) return std::unexpected(not_a_codex_session());
  {
    // A stopped session starts no new conversation; stopping is final, so the answer cannot go stale.
    std::lock_guard lock(session->session_lock);
    if (codex->stopped) return std::unexpected(AppError::terminal("the agent is not running"));
  }
  return agent_streams::codex_conversation_clear(session);
}

// The turn settings are fixed when a Codex session starts (the engine keeps them read-only), so a
// change is refused in words rather than lost.
Result<void> codex_set_model(agent_streams::ChatSession&, std::optional<std::string>) {
  return std::unexpected(not_changeable("model"));
}
Result<void> codex_set_mode(agent_streams::ChatSession&, std::optional<std::string>, std::optional<std::string>) {
  return std::unexpected(not_changeable("mode"));
}
Result<void> codex_set_effort(agent_streams::ChatSession&, std::optional<std::string>) {
  return std::unexpected(not_changeable("reasoning effort"));
}

}  // namespace zolt::chat
