// What the browser tool server needs of the rest of the program: whether a token belongs to a
// registered agent, and running one tool call for it.
#pragma once

#include <string>
#include <string_view>

#include "agent_browser/tool_runner.h"
#include "base/json.h"

namespace zolt::agent_browser {

// A tool call's answer as the server sends it: {"content": blocks, "isError": flag}.
struct ToolResult {
  ToolContent content;
  bool is_error = false;
};

// Used from many connection threads at once.
class BrowserToolHost {
 public:
  virtual ~BrowserToolHost() = default;
  virtual bool browser_token_known(std::string_view token) = 0;
  // Blocks until the tool has finished (a navigation may take well over a minute).
  virtual ToolResult call_browser_tool(const std::string& token, const std::string& name, const Json& arguments) = 0;
};

}  // namespace zolt::agent_browser
