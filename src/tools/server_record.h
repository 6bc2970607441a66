// A configured MCP server: its record, the save input with its checks, new ids and credential names.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::tools {

struct McpServer {
  std::string id;
  std::string name;
  std::string transport;  // "stdio" or "http"
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::string> url;
  std::vector<std::string> env_names;
  std::vector<std::string> header_names;
  bool enabled = true;
  std::uint64_t timeout_ms = 60000;
  std::int64_t created_ms = 0;
  std::int64_t updated_ms = 0;
};

// One environment variable or header of a save: a present value (even "") replaces the stored one,
// an absent or null one keeps it.
struct SecretInput {
  std::string name;
  std::optional<std::string> value;

  static std::expected<SecretInput, std::string> from_json_value(const Json& value);
};

struct ServerInput {
  std::optional<std::string> id;
  std::string name;
  std::string transport;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::string> url;
  std::vector<SecretInput> env;
  std::vector<SecretInput> headers;
  std::optional<bool> enabled;
  std::optional<std::uint64_t> timeout_ms;

  // Reads a save input from the interface's JSON; the error is the JSON reader's message. Unknown keys
  // are ignored.
  static std::expected<ServerInput, std::string> from_json_value(const Json& value);
};

// The record a save writes, before it has an id or times: names trimmed, fields of the other transport
// cleared, the timeout clamped. `enabled` stays unset when the input left it out.
struct NormalisedServer {
  McpServer record;
  std::optional<bool> enabled;
};

Result<NormalisedServer> validate_server_input(const ServerInput& input);

// The base id of a display name ("My Server!" gives "my-server"; nothing usable gives "server").
std::string server_id_from_name(std::string_view name);

// Whether a header name may be configured (the transport sets a few itself).
bool header_name_allowed(std::string_view name);

// "mcp/<id>/<kind>/<name>", kind being "env" or "header".
std::string server_secret_name(std::string_view id, std::string_view kind, std::string_view name);

// The tool manager's view of a server, shown after the record's own keys.
struct McpServerStatus {
  std::string status = "stopped";
  std::optional<std::string> error;
  Json info;  // null or the server's info object
  std::uint64_t tool_count = 0;
  std::optional<std::uint32_t> pid;
  std::optional<std::int64_t> started_ms;
};

Json write_server_json(const McpServer& record, const McpServerStatus& status);

}  // namespace zolt::tools
