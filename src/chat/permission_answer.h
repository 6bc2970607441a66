// The line that answers an agent's permission question ("can_use_tool") on its standard input.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace zolt::chat {

// Told to the agent on a deny without a message of the user's own.
inline constexpr const char* kDefaultDenyMessage = "The user declined this in ZOLTMIRVA.";

// The "control_response" object for the question `request_id`, whose request the agent sent as
// `request`. Allowing passes the tool's input back unchanged and, with `always`, the agent's own
// permission suggestions, so that it stops asking for the same thing.
Json permission_response(const std::string& request_id, const Json& request, bool allow, bool always,
                         const std::optional<std::string>& message);

// The same as one compact line ending in "\n".
std::string permission_response_line(const std::string& request_id, const Json& request, bool allow, bool always,
                                     const std::optional<std::string>& message);

}  // namespace zolt::chat
