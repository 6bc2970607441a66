// HttpTransport: an MCP server reached over Streamable HTTP: each message POSTed, answers read as JSON
// or as an event stream, the session id kept, the session ended with DELETE.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "tools/mcp/mcp_transport.h"

namespace zolt::tools {

// The limits of one exchange; the defaults are the shipped values, tests shorten them.
struct HttpLimits {
  std::chrono::milliseconds connect{15'000};
  // The longest silence of the server while it answers (an event stream may stay quiet this long).
  std::chrono::milliseconds read{900'000};
  // The longest the server may take to accept a request body.
  std::chrono::milliseconds write{60'000};
  // The whole DELETE that ends a session.
  std::chrono::milliseconds session_end{5'000};
};

inline constexpr std::size_t kMaxHttpAnswer = 33'554'432;

struct HttpTransportRequest {
  std::string url;  // begins with "http://" or "https://"
  // Sent with every request, in order. Refused when a value holds CR or LF, or when they would
  // travel over plain http to another computer.
  std::vector<std::pair<std::string, std::string>> headers;
  TransportCallback callback;
  HttpLimits limits;
};

namespace detail {
struct HttpShared;
}

class HttpTransport;

// Checks the address and the headers and makes the transport; nothing is sent yet.
Result<std::unique_ptr<HttpTransport>> make_http_transport(HttpTransportRequest request);

class HttpTransport final : public McpTransport {
 public:
  explicit HttpTransport(std::shared_ptr<detail::HttpShared> shared);
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;
  // Closes the transport first.
  ~HttpTransport() override;

  // POSTs the message on a thread of its own. Until the handshake is through, messages go out one
  // after another in the order they were sent.
  Result<void> send(const Json& message) override;
  // Sent as MCP-Protocol-Version with every later request.
  void set_protocol_version(std::string version) override;
  // Reports Closed("stopped") and, when the server gave a session id, ends the session with DELETE.
  void close() override;
  std::optional<std::uint32_t> pid() const override;

 private:
  std::shared_ptr<detail::HttpShared> m_shared;
};

}  // namespace zolt::tools
