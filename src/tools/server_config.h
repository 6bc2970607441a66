// The configuration commands' bodies: list, save, remove and switch servers on or off.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "tools/server_record.h"

namespace zolt::store {
class Database;
}

namespace zolt::tools {

class ToolManager;

// Every server's JSON form with its live status, ordered by name then id.
Result<Json> mcp_servers_json(ToolManager& manager, store::Database& db);

// Adds a server (no id) or changes one. Values go to the credential store; a save that fails puts the
// values it changed back as they were.
Result<Json> mcp_server_save(ToolManager& manager, store::Database& db, const ServerInput& input);

// Stops the server, deletes its stored values, its row, its rules and its live entry.
Result<void> mcp_server_remove(ToolManager& manager, store::Database& db, const std::string& id);

// Switching off also stops the server; switching on does not start it.
Result<void> mcp_server_enable(ToolManager& manager, store::Database& db, const std::string& id, bool enabled);

}  // namespace zolt::tools
