// The one entry through which a browser tool is carried out for an agent: the twelve tools of the
// catalogue, each reading or acting on the agent's Browser pane and composing what the agent reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "base/json.h"

namespace zolt::agent_browser {

// What a tool gives the agent: content blocks ({"type":"text","text":…} or {"type":"image","data":…,
// "mimeType":"image/jpeg"}), or the text of what went wrong, written for the agent.
using ToolContent = std::vector<Json>;
using ToolOutcome = std::expected<ToolContent, std::string>;

// Content blocks.
Json text_block(std::string text);
Json image_block(std::string base64_data, std::string mime_type = "image/jpeg");

// Runs the tool `name` (one of the catalogue's twelve) with the call's `arguments` (a JSON object).
// Blocks for as long as the tool takes; browser_navigate may replace call.pane.
ToolOutcome run_browser_tool(BrowserToolCall& call, std::string_view name, const Json& arguments);

}  // namespace zolt::agent_browser
