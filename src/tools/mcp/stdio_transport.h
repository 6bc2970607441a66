// StdioTransport: an MCP server run as a child process, one JSON-RPC message per line on its streams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "tools/mcp/mcp_transport.h"

namespace zolt::tools {

// One change of a child's environment: a value sets the variable, none removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// The limit of one line of the server's output: 32 MiB (a line of exactly this length is read).
inline constexpr std::size_t kMaxStdioLine = 33'554'432;

struct StdioSpawnRequest {
  std::string program;  // as resolve_stdio_command answered it
  std::vector<std::string> args;
  std::string cwd;
  // The server's configured variables, set in order on top of the program's own environment (without
  // its ZOLT_ variables: the program's settings and secrets are no business of a server's).
  std::vector<std::pair<std::string, std::string>> env;
  // The application's clean-up for every outside program (child_environment_fixes), applied last; the
  // caller passes them in from the application core.
  std::vector<EnvChange> fixes;
  TransportCallback callback;
};

// The program to start for a configured command: a path (it holds "/" or "\") must name an existing
// regular file and is made absolute against `relative_to` (the current folder when empty), so that
// the file checked is the file started whatever folder the server runs in; a bare name is looked up
// on PATH, where only executable regular files count.
Result<std::string> resolve_stdio_command(std::string_view command, std::string_view relative_to = {});

class StdioTransport;

// Starts the server in a process group of its own with its three reader and writer threads.
Result<std::unique_ptr<StdioTransport>> spawn_stdio_server(StdioSpawnRequest request);

namespace detail {
struct StdioShared;
}

class StdioTransport final : public McpTransport {
 public:
  explicit StdioTransport(std::shared_ptr<detail::StdioShared> shared);
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;
  // Closes the transport first.
  ~StdioTransport() override;

  // Queues one line; never waits for the server to read it.
  Result<void> send(const Json& message) override;
  // The standard-streams transport has no use for the version.
  void set_protocol_version(std::string version) override;
  // Closes the server's input and gives it about a second to exit before its group is killed.
  void close() override;
  std::optional<std::uint32_t> pid() const override;

 private:
  std::shared_ptr<detail::StdioShared> m_shared;
};

}  // namespace zolt::tools
