// The dispatch of the twelve browser tools by their exact names.
#include "agent_browser/tool_runner.h"

#include <array>
#include <utility>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/tool_cases.h"

namespace zolt::agent_browser {
namespace {

using ToolBody = ToolOutcome (*)(BrowserToolCall&, const Json&);

constexpr std::array<std::pair<std::string_view, ToolBody>, 12> kToolBodies{{
    {"browser_navigate", tool_navigate},
    {"browser_go", tool_go},
    {"browser_snapshot", tool_snapshot},
    {"browser_click", tool_click},
    {"browser_type", tool_type},
    {"browser_select", tool_select},
    {"browser_press_key", tool_press_key},
    {"browser_hover", tool_hover},
    {"browser_scroll", tool_scroll},
    {"browser_wait", tool_wait},
    {"browser_screenshot", tool_screenshot},
    {"browser_console", tool_console},
}};

}  // namespace

ToolOutcome run_browser_tool(BrowserToolCall& call, std::string_view name, const Json& arguments) {
  static const Json kNoArguments = Json::object();
  const Json& args = arguments.is_object() ? arguments : kNoArguments;
  for (const auto& [tool, body] : kToolBodies) {
    if (tool == name) return body(call, args);
  }
  // The server refuses unknown names before calling; this answer only guards a wrong caller.
  return std::unexpected("There is no browser tool named " + std::string(name) + ".");
}

}  // namespace zolt::agent_browser
