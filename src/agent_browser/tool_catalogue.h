// The fixed description of the twelve browser tools offered to agents: the list answered to
// "tools/list", the check that a call names one of them, and the instructions answered to "initialize".
#pragma once

#include <string_view>

#include "base/json.h"

namespace zolt::agent_browser {

// The name the tool server has in agents' configuration (mcp__zoltmirva__browser_click).
inline constexpr std::string_view kBrowserServerName = "zoltmirva";

// What the agent reads first: how the tools fit together and what they must never type.
extern const std::string_view kBrowserToolInstructions;

// The twelve definitions in catalogue order (a fresh list on every call), keys in ascending order.
SortedJson browser_tool_list();

// The schema of a property naming one element by its ref, for `phrase` ("to click").
SortedJson ref_property(std::string_view phrase);

// Whether `name` is exactly one of the twelve tool names.
bool is_browser_tool(std::string_view name);

// Whether the tool only reads (the tools an agent may run without asking the user).
bool is_read_only_browser_tool(std::string_view name);

}  // namespace zolt::agent_browser
