// HookPayload: one hook event of an agent as the hook receiver read it, handed to the terminal that
// owns the request's bearer token. All texts are UTF-8; an absent field has no value.
#pragma once

#include <optional>
#include <string>

namespace zolt::terminals {

struct HookPayload {
  std::string event;  // the event name from the request path
  std::optional<std::string> session_id;
  std::optional<std::string> permission_mode;
  std::optional<std::string> prompt;
  std::optional<std::string> tool_name;
  std::optional<std::string> detail;  // what the tool works on, one short line
  std::optional<std::string> notification_type;
  std::optional<std::string> message;
  std::optional<std::string> last_assistant_message;
  std::optional<std::string> reason;  // "reason", else "trigger"
  std::optional<std::string> error;
  bool from_subagent = false;
};

}  // namespace zolt::terminals
