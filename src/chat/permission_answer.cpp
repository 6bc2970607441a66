/*
 * Builds the reply to an agent's permission question in two layers: a decision to allow or deny,
 * wrapped in a response that carries the request id. permission_response_line turns that object
 * into the text to send.
 */
#include "chat/permission_answer.h"

#include "base/json_member.h"

namespace zolt::chat {

Json permission_response(const std::string& request_id, const Json& request, bool allow, bool always,
                         const std::optional<std::string>& message) {
  const Json* tool_use_id = json_member(request, "tool_use_id");
  Json decision = Json::object();
  if (allow) {
    const Json* input = json_member(request, "input");
    decision["behavior"] = "allow";
    // An input that is absent or no object becomes an empty object, so this member is always an
    // object.
    decision["updatedInput"] = input && input->is_object() ? *input : Json::object();
    decision["toolUseID"] = tool_use_id ? *tool_use_id : Json();
    const Json* suggestions = json_member(request, "permission_suggestions");
    if (always && suggestions && suggestions->is_array() && !suggestions->empty()) {
      decision["updatedPermissions"] = *suggestions;
    }
  } else {
    decision["behavior"] = "deny";
    decision["message"] = message ? *message : std::string(kDefaultDenyMessage);
    decision["toolUseID"] = tool_use_id ? *tool_use_id : Json();
  }
  Json response = Json::object();
  // Holds for a deny too: it says the question was answered, while "behavior" carries the
  // decision.
  response["subtype"] = "success";
  response["request_id"] = request_id;
  response["response"] = std::move(decision);
  Json line = Json::object();
  line["type"] = "control_response";
  line["response"] = std::move(response);
  return line;
}

std::string permission_response_line(const std::string& request_id, const Json& request, bool allow, bool always,
                                     const std::optional<std::string>& message) {
  // Line feeds inside strings are escaped, so the final one is the only one. The replace handler
  // substitutes bad UTF-8, where the default would throw.
  return permission_response(request_id, request, allow, always, message)
             .dump(-1, ' ', false, Json::error_handler_t::replace) +
         "\n";
}

}  // namespace zolt::chat
