// Stands in for the tool runner until the tools exist: every tool answers that it is not ready.
#include "agent_browser/tool_runner.h"

namespace zolt::agent_browser {

ToolOutcome run_browser_tool(BrowserToolCall& call, std::string_view name, const Json& arguments) {
  (void)call;
  (void)arguments;
  return std::unexpected("The tool " + std::string(name) + " is not available in this build of ZOLTMIRVA.");
}

}  // namespace zolt::agent_browser
