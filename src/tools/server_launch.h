// Opening the connection to a configured server: its stored secrets, its folder and its transport.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "tools/mcp/mcp_transport.h"
#include "tools/server_record.h"

namespace zolt::store {
class Database;
}

namespace zolt::tools {

// The working folder of a standard-streams server: its own, else the workspace root, else the home
// folder when it exists, else the temporary folder.
std::string choose_server_folder(const McpServer& record, const std::optional<std::string>& workspace_root);

// A server runs in a folder only when that folder may run programs: inside the open workspace it must
// be trusted, elsewhere it must not be restricted.
Result<void> check_server_folder_trust(store::Database& db, const std::string& folder,
                                       const std::optional<std::string>& workspace_root);

// The transport of one start, reporting to `callback`.
Result<std::shared_ptr<McpTransport>> open_server_transport(store::Database& db, const McpServer& record,
                                                            const std::optional<std::string>& workspace_root,
                                                            TransportCallback callback);

}  // namespace zolt::tools
