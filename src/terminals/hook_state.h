// AgentHookState: what an agent terminal's hooks last told of it (working, asking, ready, failed), kept
// as the `hook` field of its TerminalInfo, and the rules by which each hook event changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "terminals/hook_payload.h"

namespace zolt::terminals {

enum class HookActivity { Working, Asking, Ready, Failed };

struct AgentHookState {
  HookActivity state = HookActivity::Ready;
  std::uint64_t since_ms = 0;  // when `state` last changed
  std::string event;           // the last event delivered
  std::uint64_t at_ms = 0;     // when the last event was delivered
  std::optional<std::string> doing;
  std::optional<std::string> prompt;
  std::uint32_t subagents = 0;
  std::optional<std::string> conversation_id;
  std::optional<std::string> permission_mode;
  std::optional<std::string> last_reply;
  std::optional<std::string> error;
  std::uint32_t events = 0;  // held at its maximum rather than wrapping
};

std::string_view hook_activity_name(HookActivity activity);

// The record as the interface reads it, keys in field order.
Json hook_state_json(const AgentHookState& state);

// The record back from its JSON; nothing when the value is not one.
std::optional<AgentHookState> hook_state_from_json(const Json& value);

// The record of a terminal that has seen no event yet.
AgentHookState new_hook_state(std::uint64_t now_ms);

// What the interface shows for a tool: its name ("server: tool" for an MCP tool), with the detail.
std::optional<std::string> hook_tool_text(const std::optional<std::string>& tool_name,
                                          const std::optional<std::string>& detail);

// Folds one event into the record, as of wall-clock time `now_ms`.
void apply_hook_event(AgentHookState& state, const HookPayload& payload, std::uint64_t now_ms);

}  // namespace zolt::terminals
