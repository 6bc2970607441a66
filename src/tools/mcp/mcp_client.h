// McpClient: one MCP session over a transport: ids, waiting requests, the handshake, tools, calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "tools/mcp/mcp_error.h"
#include "tools/mcp/mcp_transport.h"
#include "tools/mcp/mcp_types.h"

namespace zolt::tools {

// The owner's callback; called from transport threads, never with a client lock held.
using ClientCallback = std::function<void(ClientEvent)>;

template <typename T>
using McpResult = std::expected<T, McpError>;

namespace detail {
struct ClientShared;
}

// The protocol versions the client accepts, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// Time-out of initialize and of each tools/list page.
inline constexpr std::chrono::seconds kHandshakeTimeout{30};

class McpClient {
 public:
  // A client without a transport. Make the transport with transport_callback(), then install it.
  static std::shared_ptr<McpClient> create(ClientCallback owner);

  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;
  ~McpClient();

  // The callback a transport of this client reports to. It holds only a weak reference to the
  // client's state: events that arrive after the client is gone are dropped.
  TransportCallback transport_callback() const;

  // Fills the transport slot; only the first call has an effect.
  void install_transport(std::shared_ptr<McpTransport> transport);

  // Sends one request and waits for its answer, its time-out or the end of the connection. On a
  // time-out the server is told with notifications/cancelled.
  McpResult<Json> mcp_request(std::string_view method, Json params, std::chrono::nanoseconds timeout);
  // Sends one notification; params that are null are left out. A send failure is dropped.
  void mcp_notify(std::string_view method, Json params = nullptr);

  // The initialize handshake followed by notifications/initialized.
  McpResult<ServerInfo> mcp_initialize();
  // Every page of tools/list (at most 100 pages and 1,000 tools).
  McpResult<std::vector<McpTool>> mcp_list_tools();
  // tools/call with the caller's arguments, unchanged.
  McpResult<ToolCallResult> mcp_call_tool(std::string_view name, Json arguments, std::chrono::nanoseconds timeout);

  std::optional<ServerInfo> server_info() const;
  // The reason of the first Closed event, none while the connection lasts.
  std::optional<std::string> closed_reason() const;
  std::optional<std::uint32_t> pid() const;
  void close();

 private:
  explicit McpClient(std::shared_ptr<detail::ClientShared> shared);

  std::shared_ptr<detail::ClientShared> m_shared;
};

// Conflict "<server name>: <display>", with a full stop after a time-out.
AppError describe_start_failure(std::string_view server_name, const McpError& error);

// Closes the client's transport, then answers describe_start_failure.
AppError fail_start(McpClient& client, std::string_view server_name, const McpError& error);

}  // namespace zolt::tools
