// The parts of a bridge request that need no window: the command name in the URL, the page's
// kind, the call's payload from its body, and the answer's status and text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/invoke.h"

namespace zolt::platform {

// The origin of the program's own pages and of the command endpoint.
inline constexpr std::string_view kPageOrigin = "zolt://localhost";
inline constexpr std::string_view kIpcPrefix = "ipc://localhost/";
// The header carrying the run's invoke key.
inline constexpr std::string_view kInvokeKeyHeader = "x-zolt-invoke-key";

// The command of "ipc://localhost/<percent-encoded name>", or nothing for another URL.
std::optional<std::string> command_from_ipc_url(std::string_view url);

// Whether a page at `url` is one of the program's own (scheme and host of the asset URL).
bool is_local_page(std::string_view url);

// JSON arguments (an empty body counts as {}), or the raw bytes for an octet-stream body.
std::expected<InvokePayload, std::string> payload_from_body(std::string_view content_type, std::string body);

struct BridgeAnswer {
  int status = 200;
  std::string body;
};

// 200 with the value, or 400 with the error; invalid UTF-8 in strings never fails the answer.
BridgeAnswer bridge_answer(bool ok, const Json& value);

// Serialises without ever throwing on invalid UTF-8.
std::string json_text(const Json& value);

}  // namespace zolt::platform
