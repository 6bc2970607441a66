// The browser tool server: a small HTTP/1.1 endpoint on 127.0.0.1 where registered agents POST one
// JSON-RPC message (or batch) to /mcp with their bearer token. Each connection carries one request and
// is closed after the answer; at most 32 are served at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "agent_browser/tool_host.h"
#include "base/loopback_accept.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::agent_browser {

// Limits and deadlines; the shipped values are the defaults, tests shorten the times.
struct BrowserToolServerOptions {
  // The whole head must arrive within this time, and the body within as long again after it.
  std::int64_t head_deadline_ms = 10'000;
  std::int64_t body_deadline_ms = 10'000;
  std::int64_t send_deadline_ms = 90'000;
  // After the answer, what the client still sends is read and dropped for at most this long.
  std::int64_t drain_ms = 500;
  // A connection that sends nothing for this long is closed before it is served.
  std::int64_t first_byte_ms = 2'000;
  // Requests served at once (a tool call may take a minute); further complete heads wait their turn.
  std::size_t max_connections = 32;
  // Connections whose head is still arriving; when all are taken the oldest is closed.
  std::size_t max_pending = 1'024;
};

inline constexpr std::size_t kToolHeadLimit = 16'384;
inline constexpr std::uint64_t kToolBodyLimit = 1'048'576;
inline constexpr std::size_t kToolDrainLimit = 1'048'576;

struct BrowserToolListener {
  base::UniqueFd fd;
  std::uint16_t port = 0;
};

// A listening socket on 127.0.0.1 with a port the system chose.
Result<BrowserToolListener> bind_browser_tool_listener();

// Gathers request heads until the listener is shut down and serves each request whose head arrived on
// its own thread "zolt-browser-call", at most `max_connections` at once (the rest wait their turn).
void serve_browser_mcp(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<BrowserToolHost> host,
                       BrowserToolServerOptions options = {});

// Binds a listener and runs serve_browser_mcp on the thread "zolt-browser-mcp"; answers the port.
Result<std::uint16_t> start_browser_tool_server(std::shared_ptr<BrowserToolHost> host,
                                                BrowserToolServerOptions options = {});

// Answers one request on `connection` at most once, then closes it; `buffered` holds what was already
// read from it.
// What the gathering thread does with a complete head: every refusal is answered there, so a crowd of
// requests without a token never holds one of the threads that run agents' tool calls.
base::LoopbackVerdict screen_browser_mcp_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                              BrowserToolHost& host);

void handle_browser_mcp_request(base::UniqueFd connection, std::uint16_t port, BrowserToolHost& host,
                                const BrowserToolServerOptions& options = {}, std::string buffered = {});

// Writes the answer ("202 Accepted" without a body, "200 OK" with a JSON one), half-closes the socket
// and drops what the client still sends for a short while.
Result<void> send_http_reply(int connection, std::string_view status, std::optional<std::string_view> body,
                             const BrowserToolServerOptions& options = {});

}  // namespace zolt::agent_browser
