// The entry of every agent's tool call: the user's switch, one call at a time per agent, the tool
// runner, the failure shown to the user, and the audit row. Also the host the tool server runs on and
// the server's start during set-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent_browser/tool_host.h"
#include "agent_browser/tool_runner.h"
#include "base/json.h"

namespace zolt {
struct AppState;
}

namespace zolt::agent_browser {

// What carries out a tool once the call may go ahead (run_browser_tool; tests put their own).
using BrowserToolRunner = std::function<ToolOutcome(BrowserToolCall&, std::string_view, const Json&)>;

// Runs one tool call of the token's agent; refusals and failures are results with the error flag.
ToolResult call_browser_tool(const std::shared_ptr<AppState>& state, const std::string& token, const std::string& name,
                             const Json& arguments, const BrowserToolRunner& runner = run_browser_tool);

// What the audit row says was asked: the tool without "browser_", the short arguments as sent, and
// the length of a text, never the text itself.
std::string browser_call_asked(std::string_view tool, const Json& arguments);

// The tool server's host on the application state.
class AppBrowserToolHost : public BrowserToolHost {
 public:
  explicit AppBrowserToolHost(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}
  bool browser_token_known(std::string_view token) override;
  ToolResult call_browser_tool(const std::string& token, const std::string& name, const Json& arguments) override;

 private:
  std::shared_ptr<AppState> m_state;
};

// Starts the tool server, records its port in the state and removes configuration files that earlier
// runs left behind; on failure prints one line on standard error and the program goes on. Never fails.
void start_agent_browser_server(const std::shared_ptr<AppState>& state);

}  // namespace zolt::agent_browser
