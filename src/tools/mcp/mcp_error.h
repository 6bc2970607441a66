// McpError and HttpError: why one request of an MCP session failed, with the texts the user sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zolt::tools {

// The failure of one HTTP exchange with an MCP server.
struct HttpError {
  enum class Kind {
    Refused,       // the server answered 401 or 403
    SessionEnded,  // the server no longer knows the session
    Unreachable,   // the connection was refused after a session was set up: the server went away
    Failed,        // anything else: unreachable, a bad status, an unreadable answer
  };

  Kind kind = Kind::Failed;
  std::string text;  // empty for SessionEnded

  static HttpError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static HttpError session_ended() { return {Kind::SessionEnded, {}}; }
  static HttpError unreachable(std::string text) { return {Kind::Unreachable, std::move(text)}; }
  static HttpError failed(std::string text) { return {Kind::Failed, std::move(text)}; }

  std::string display() const;
  // The server never took the request in (a forgotten session, a refused connection), so sending it
  // again on a fresh session cannot run it twice.
  bool session_lost() const { return kind == Kind::SessionEnded || kind == Kind::Unreachable; }
  bool operator==(const HttpError&) const = default;
};

// The error of every request of an MCP client session.
struct McpError {
  enum class Kind {
    Rpc,              // the server answered with a JSON-RPC error
    TimedOut,         // no answer before the request's time-out
    ConnectionEnded,  // the connection ended, or the message could not be handed to the transport
    Transport,        // the transport could not deliver this message or read its answer
    Protocol,         // the server's answer breaks the protocol
  };

  Kind kind = Kind::Protocol;
  std::int64_t code = 0;               // Rpc
  std::string text;                    // Rpc: the message; ConnectionEnded: the reason; Protocol: the text
  std::chrono::nanoseconds timeout{};  // TimedOut
  HttpError transport;                 // Transport

  static McpError rpc(std::int64_t code, std::string message);
  static McpError timed_out(std::chrono::nanoseconds timeout);
  static McpError connection_ended(std::string reason);
  static McpError transport_failed(HttpError error);
  static McpError protocol(std::string text);

  std::string display() const;
  bool operator==(const McpError&) const = default;
};

}  // namespace zolt::tools
