/*
 * Stateless conversions for the two ends of a bridge call: URL, content type and body become a
 * command name and payload, and a result becomes status and text.
 */
#include "platform/bridge_request.h"

#include <cctype>

#include "base/unicode.h"
#include "base/url.h"

namespace zolt::platform {

std::optional<std::string> command_from_ipc_url(std::string_view url) {
  if (!url.starts_with(kIpcPrefix)) return std::nullopt;
  url.remove_prefix(kIpcPrefix.size());
  // Cutting before decoding keeps an encoded %3F or %23 inside the name.
  if (const auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  std::string name = base::percent_decode(url);
  if (name.empty()) return std::nullopt;
  return name;
}

bool is_local_page(std::string_view url) {
  if (!url.starts_with(kPageOrigin)) return false;
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::expected<InvokePayload, std::string> payload_from_body(std::string_view content_type, std::string body) {
  std::string type(content_type.substr(0, content_type.find(';')));
  // The unsigned char cast matters because tolower is undefined for negative values.
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "application/octet-stream") return InvokePayload(RawBody{std::move(body)});
  if (body.empty()) return InvokePayload(Json::object());
  // With exceptions off, malformed text yields a discarded value, tested next.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the request body is not valid JSON"));
  return InvokePayload(std::move(parsed));
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

BridgeAnswer bridge_answer(bool ok, const Json& value) { return {ok ? 200 : 400, json_text(value)}; }

}  // namespace zolt::platform
