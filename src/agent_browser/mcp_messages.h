// The JSON-RPC layer of the browser tool server: reading a request body into one JSON value (with a
// cap on nesting) and answering one message or batch. Methods other than "tools/call" are answered
// here; "tools/call" goes to the host.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "agent_browser/tool_host.h"
#include "base/json.h"

namespace zolt::agent_browser {

// Deeper documents are refused as unreadable: nothing a client sends needs more, and the answer
// writer and batch handling must not recurse without bound.
inline constexpr std::size_t kMaxMcpNesting = 64;

// The version answered when the client asks for none we know.
inline constexpr std::string_view kDefaultMcpProtocol = "2025-06-18";

// One JSON value, or nothing when the body is not JSON or nests deeper than kMaxMcpNesting.
std::optional<SortedJson> parse_mcp_body(std::string_view body);

// The answer to `message` (a request, notification, response or batch), or nothing when it needs none.
// A batch inside a batch is refused as not a request.
std::optional<SortedJson> handle_mcp_message(const std::string& token, const SortedJson& message,
                                             BrowserToolHost& host);

// The body answered to a body that is not JSON.
SortedJson mcp_parse_error();

}  // namespace zolt::agent_browser
