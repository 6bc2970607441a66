#include "chat/codex_controls.h"

#include <mutex>

#include "agent_streams/codex_turns.h"
#include "base/app_error.h"

namespace zolt::chat {

namespace {

AppError not_a_codex_session() {
  return AppError::terminal("not a Codex session");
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

// Every turn is a program start of its own, so a change simply goes into the next one.
Result<void> codex_set_model(agent_streams::ChatSession& session, std::optional<std::string> model) {
  return agent_streams::codex_change_settings(
      session, [&](agent_streams::CodexSettings& settings) { settings.model = std::move(model); });
}
Result<void> codex_set_mode(agent_streams::ChatSession& session, std::optional<std::string> sandbox,
                            std::optional<std::string> preamble) {
  return agent_streams::codex_change_settings(session, [&](agent_streams::CodexSettings& settings) {
    settings.sandbox_mode = std::move(sandbox);
    settings.prompt_preamble = std::move(preamble);
  });
}
Result<void> codex_set_effort(agent_streams::ChatSession& session, std::optional<std::string> effort) {
  return agent_streams::codex_change_settings(
      session, [&](agent_streams::CodexSettings& settings) { settings.reasoning_effort = std::move(effort); });
}

}  // namespace zolt::chat
