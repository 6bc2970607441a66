#include "tools/mcp/http_transport.h"

namespace zolt::tools {

namespace detail {
struct HttpShared {};
}  // namespace detail

Result<std::unique_ptr<HttpTransport>> make_http_transport(HttpTransportRequest) {
  return std::unexpected(AppError::internal("not yet"));
}

HttpTransport::HttpTransport(std::shared_ptr<detail::HttpShared> shared) : m_shared(std::move(shared)) {}
HttpTransport::~HttpTransport() { close(); }
Result<void> HttpTransport::send(const Json&) { return {}; }
void HttpTransport::set_protocol_version(std::string) {}
void HttpTransport::close() {}
std::optional<std::uint32_t> HttpTransport::pid() const { return std::nullopt; }

}  // namespace zolt::tools
