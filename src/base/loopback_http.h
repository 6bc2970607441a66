// What the loopback endpoints share in reading a request: header look-up, the local Host check, the
// bearer token, fresh tokens and a constant-time comparison of secrets. Gathering heads and reading
// under a deadline live beside it (loopback_heads.h, loopback_reader.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::base {

// The value of the first header named `name` (ASCII case ignored) among the head's lines after the
// request line, trimmed; nothing when absent.
std::optional<std::string> header_value(const std::vector<std::string>& head, std::string_view name);
// The values of every header named `name`, in order, trimmed.
std::vector<std::string> header_values(const std::vector<std::string>& head, std::string_view name);

// Only "127.0.0.1:PORT" and "localhost:PORT" with the endpoint's own port are local.
bool http_host_is_local(std::uint16_t port, std::string_view host);

// The token of a "Bearer " authorization value, trimmed; nothing for any other scheme.
std::optional<std::string> http_bearer_token(std::string_view authorization);

// A fresh token for an endpoint: a version-4 UUID from getrandom as 32 lower-case hex digits.
std::string new_loopback_token();

// Compares two secrets in time that depends only on their length.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace zolt::base
