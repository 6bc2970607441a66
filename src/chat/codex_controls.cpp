#include "chat/codex_controls.h"

#include "base/app_error.h"

namespace zolt::chat {

namespace {

AppError not_a_codex_session() {
  return AppError::terminal("not a Codex session");
}

}  // namespace

Result<void> codex_interrupt(agent_streams::ChatSession&) {
  return std::unexpected(not_a_codex_session());
}
Result<void> codex_clear(const std::shared_ptr<agent_streams::ChatSession>&) {
  return std::unexpected(not_a_codex_session());
}
Result<void> codex_set_model(agent_streams::ChatSession&, std::optional<std::string>) {
  return std::unexpected(not_a_codex_session());
}
Result<void> codex_set_mode(agent_streams::ChatSession&, std::optional<std::string>, std::optional<std::string>) {
  return std::unexpected(not_a_codex_session());
}
Result<void> codex_set_effort(agent_streams::ChatSession&, std::optional<std::string>) {
  return std::unexpected(not_a_codex_session());
}

}  // namespace zolt::chat
