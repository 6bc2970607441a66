// What an MCP client session keeps of its server: the handshake, the listed tools, a call's result.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace zolt::tools {

// What the client keeps of the server's answer to initialize.
struct ServerInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> title;
  std::string protocol_version;
  std::optional<std::string> instructions;  // at most 4,000 characters
  bool has_tools = false;
  bool tools_list_changed = false;

  bool operator==(const ServerInfo&) const = default;
};

// The server's hints about a tool; every field may be unset.
struct ToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;

  bool operator==(const ToolAnnotations&) const = default;
};

// One listed tool.
struct McpTool {
  std::string name;  // 1 to 128 bytes, trimmed, without control characters
  std::optional<std::string> title;        // at most 200 characters
  std::optional<std::string> description;  // at most 4,000 characters
  ToolAnnotations annotations;
  Json input_schema;                        // always an object
  std::optional<Json> output_schema;        // an object when present

  bool operator==(const McpTool&) const = default;
};

// What tools/call answered.
struct ToolCallResult {
  std::vector<Json> content;
  std::optional<Json> structured_content;
  bool is_error = false;
};

// What a client reports to its owner.
struct ClientToolsChanged {};
struct ClientLog {
  std::string line;
};
struct ClientClosed {
  std::string reason;
};
using ClientEvent = std::variant<ClientToolsChanged, ClientLog, ClientClosed>;

// {"name", "version", "title", "protocolVersion", "instructions", "hasTools", "toolsListChanged"}, absent
// values as null.
Json server_info_json(const ServerInfo& info);

// Only the fields that are set, in the order title, readOnlyHint, destructiveHint, idempotentHint,
// openWorldHint; {} when none is.
Json annotations_json(const ToolAnnotations& annotations);

}  // namespace zolt::tools
