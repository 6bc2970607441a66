/*
 * Builds the error values and turns them into the text shown to the user. Each factory fills only
 * the fields its kind uses and leaves the others at their defaults; display picks its fields by
 * kind, so a new kind needs both.
 */
#include "tools/mcp/mcp_error.h"

#include <fmt/format.h>

namespace zolt::tools {

std::string HttpError::display() const {
  if (kind == Kind::SessionEnded) return "the server ended the session";
  return text;
}

McpError McpError::rpc(std::int64_t code, std::string message) {
  McpError error;
  error.kind = Kind::Rpc;
  error.code = code;
  error.text = std::move(message);
  return error;
}

McpError McpError::timed_out(std::chrono::nanoseconds timeout) {
  McpError error;
  error.kind = Kind::TimedOut;
  error.timeout = timeout;
  return error;
}

McpError McpError::connection_ended(std::string reason) {
  McpError error;
  error.kind = Kind::ConnectionEnded;
  error.text = std::move(reason);
  return error;
}

McpError McpError::transport_failed(HttpError failure) {
  McpError error;
  error.kind = Kind::Transport;
  error.transport = std::move(failure);
  return error;
}

McpError McpError::protocol(std::string text) {
  McpError error;
  error.kind = Kind::Protocol;
  error.text = std::move(text);
  return error;
}

std::string McpError::display() const {
  switch (kind) {
    case Kind::Rpc:
      return fmt::format("{} (error {})", text, code);
    case Kind::TimedOut:
      // The cast drops fractions: 1,500 ms reads "1 s" and 999 ms reads "0 s".
      return fmt::format("no answer within {} s", std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    case Kind::ConnectionEnded:
      return fmt::format("the connection ended: {}", text);
    case Kind::Transport:
      return transport.display();
    case Kind::Protocol:
      return text;
  }
  // Reached only when kind holds a value outside the enumeration.
  return text;
}

}  // namespace zolt::tools
