#include "tools/mcp/stdio_transport.h"

namespace zolt::tools {

namespace detail {
struct StdioShared {};
}  // namespace detail

Result<std::string> resolve_stdio_command(std::string_view command, std::string_view) {
  return std::string(command);
}

Result<std::unique_ptr<StdioTransport>> spawn_stdio_server(StdioSpawnRequest) {
  return std::unexpected(AppError::internal("not yet"));
}

StdioTransport::StdioTransport(std::shared_ptr<detail::StdioShared> shared) : m_shared(std::move(shared)) {}
StdioTransport::~StdioTransport() { close(); }
Result<void> StdioTransport::send(const Json&) { return {}; }
void StdioTransport::set_protocol_version(std::string) {}
void StdioTransport::close() {}
std::optional<std::uint32_t> StdioTransport::pid() const { return std::nullopt; }

}  // namespace zolt::tools
