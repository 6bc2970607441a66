// The mcp_servers and tool_rules tables: load, list and write server records, read the rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/connection.h"
#include "tools/policy.h"
#include "tools/server_record.h"

namespace zolt::tools {

// NotFound "MCP server <id>" when no row has the id.
Result<McpServer> mcp_server_load(store::Connection& connection, std::string_view id);
// By name without regard to case, then by id.
Result<std::vector<McpServer>> mcp_servers_list(store::Connection& connection);
// Inserts, or replaces every column but id and created_ms; both times come from the clock.
Result<void> mcp_server_upsert(store::Connection& connection, const McpServer& record);
// The base id of the trimmed name, or the first "<base>-N" (N from 2) that no stored server has.
Result<std::string> assign_server_id(store::Connection& connection, std::string_view trimmed_name);
// Every rule in ascending pattern order; a row with an unknown decision is left out.
Result<std::vector<ToolRule>> tool_rules_list(store::Connection& connection);

}  // namespace zolt::tools
