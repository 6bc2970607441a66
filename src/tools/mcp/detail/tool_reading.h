// Reading what a server lists and answers: tools with their annotations, and a tool call's result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "tools/mcp/mcp_types.h"

namespace zolt::tools::detail {

// The first `limit` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit);

// A listed tool, or none when the element is not an object or its name is not acceptable.
std::optional<McpTool> read_tool(const Json& element);

// An annotations member: an object by name or an array by position; all empty when anything is off.
ToolAnnotations read_annotations(const Json* member);

ToolCallResult read_call_result(Json result);

}  // namespace zolt::tools::detail
