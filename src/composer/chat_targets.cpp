/*
 * Converts between chat session ids and composer target names, describes a session's state in
 * terminal screen words, and interrupts a working session. The interrupt reuses that description
 * to explain a refusal.
 */
#include "composer/chat_targets.h"

#include <charconv>

#include "agent_streams/claude_session.h"
#include "agent_streams/codex_turns.h"

namespace zolt::composer {

namespace {

constexpr std::string_view kChatPrefix = "session-";

}  // namespace

std::string chat_target(std::uint32_t id) {
  return std::string(kChatPrefix) + std::to_string(id);
}

std::optional<std::uint32_t> chat_target_session(std::string_view target) {
  if (!target.starts_with(kChatPrefix)) return std::nullopt;
  const std::string_view digits = target.substr(kChatPrefix.size());
  // Gives each id a single spelling, the one chat_target writes: "session-0" and "session-7" are
  // accepted, "session-007" is not.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Both tests are needed: 4294967296 is reported as out of range, while "12a" parses as 12
  // without an error but stops before the end.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

AgentScreenState chat_screen_state(const agent_streams::ChatSessionInfo& info) {
  using agent_streams::ChatSessionState;
  if (!info.running) return {"unknown", "the agent has ended"};
  switch (info.state) {
    case ChatSessionState::Idle:
      return {"prompt", "the chat waits for a message"};
    case ChatSessionState::Working:
      return {"busy", "the agent is answering"};
    case ChatSessionState::NeedsAnswer:
      return {"dialog", "the agent asks for a permission in the chat"};
    case ChatSessionState::Starting:
      return {"unknown", "the agent is starting"};
    case ChatSessionState::Exited:
      break;
  }
  return {"unknown", "the agent has ended"};
}

Result<void> interrupt_chat_session(agent_streams::ChatSessionRegistry& registry, std::uint32_t id) {
  const auto session = TRY(agent_streams::chat_session_get(registry, id));
  const auto info = TRY(agent_streams::chat_session_launch_spec(registry, id));
  // An idle or ended session has no turn to stop, so the caller gets a conflict with the reason
  // and no request is sent.
  if (!info.running || info.state != agent_streams::ChatSessionState::Working) {
    return std::unexpected(AppError::conflict("the agent is not working (" + chat_screen_state(info).reason + ")"));
  }
  // Codex sessions end the turn through their own call; the others are sent a control request.
  if (session->codex) {
    TRY(agent_streams::codex_turn_interrupt(*session));
    return {};
  }
  return agent_streams::send_control_request(registry, id, Json{{"subtype", "interrupt"}});
}

}  // namespace zolt::composer
