// McpTransport: how an MCP client session reaches its server, and the events a transport reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "tools/mcp/mcp_error.h"

namespace zolt::tools {

// One JSON-RPC message from the server; always a JSON object.
struct TransportMessage {
  Json message;
};
// One line for the server's log, already cut by cut_log_line.
struct TransportLog {
  std::string line;
};
// The transport could not deliver the message with this id or read its answer.
struct TransportRequestFailed {
  HttpError error;
  Json id;
};
// The connection has ended.
struct TransportClosed {
  std::string reason;
};

using TransportEvent = std::variant<TransportMessage, TransportLog, TransportRequestFailed, TransportClosed>;

// Called from the transport's own threads, one event at a time per thread; calls from different
// threads may overlap.
using TransportCallback = std::function<void(TransportEvent)>;

class McpTransport {
 public:
  virtual ~McpTransport() = default;

  // Hands one JSON-RPC message (an object built by the client) to the server; never waits for it.
  virtual Result<void> send(const Json& message) = 0;
  // Called once, after an accepted initialize answer and before notifications/initialized.
  virtual void set_protocol_version(std::string version) = 0;
  // Ends the connection; only the first call has an effect.
  virtual void close() = 0;
  // The server process, for transports that run one.
  virtual std::optional<std::uint32_t> pid() const = 0;
};

// Reports a JSON array element by element (objects only, in order, other elements dropped), any other
// value as one Message.
void deliver_messages(const TransportCallback& callback, Json value);

// A log line longer than 2,000 bytes cut at the last character boundary at or below byte 2,000, with
// "…" appended; shorter lines unchanged.
std::string cut_log_line(std::string_view line);

// One message as the transports write it: compact JSON with every object's members in ascending key
// order. Fails (Internal) when the message holds text that is not UTF-8.
Result<std::string> write_message(const Json& message);

}  // namespace zolt::tools
