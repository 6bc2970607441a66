// The twelve browser tools, one function each, called by run_browser_tool once the name is known.
#pragma once

#include <chrono>

#include "agent_browser/tool_outcome.h"
#include "base/json.h"

namespace zolt::agent_browser {

struct BrowserToolCall;

// Reading tools.
ToolOutcome tool_snapshot(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_screenshot(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_console(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_wait(BrowserToolCall& call, const Json& arguments);

// Navigation tools.
ToolOutcome tool_navigate(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_go(BrowserToolCall& call, const Json& arguments);

// Element and input tools.
ToolOutcome tool_click(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_hover(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_type(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_select(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_press_key(BrowserToolCall& call, const Json& arguments);
ToolOutcome tool_scroll(BrowserToolCall& call, const Json& arguments);

// A plain sleep of the calling tool thread.
void tool_pause(std::chrono::milliseconds duration);

// The text block every answer is made of.
Json tool_text(std::string text);

}  // namespace zolt::agent_browser
