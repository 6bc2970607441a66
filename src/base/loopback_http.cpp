/*
 * Reads single values out of a request head that has already been split into lines, and makes and
 * compares the tokens that guard an endpoint. The functions work on their arguments alone and keep
 * no state between calls. A value found by the header look-up comes back trimmed, which suits the
 * exact comparisons made by the host and bearer checks.
 */
#include "base/loopback_http.h"

#include "base/uuid.h"

namespace zolt::base {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> header_value(const std::vector<std::string>& head, std::string_view name) {
  for (std::size_t i = 1; i < head.size(); ++i) {
    const std::string_view line = head[i];
    const std::size_t colon = line.find(':');
    // A line without a colon, such as the blank one ending a head, is passed over rather than
    // failing the look-up.
    if (colon == std::string_view::npos) continue;
    if (equals_ignoring_ascii_case(trim(line.substr(0, colon)), name)) {
      // Only the first colon splits the line, so "Host: localhost:8080" yields "localhost:8080"
      // with its port intact.
      return std::string(trim(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::vector<std::string> header_values(const std::vector<std::string>& head, std::string_view name) {
  std::vector<std::string> values;
  for (std::size_t i = 1; i < head.size(); ++i) {
    const std::string_view line = head[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equals_ignoring_ascii_case(trim(line.substr(0, colon)), name)) values.emplace_back(trim(line.substr(colon + 1)));
  }
  return values;
}

// The match is exact: a missing port, another letter case or surrounding spaces all answer false.
bool http_host_is_local(std::uint16_t port, std::string_view host) {
  const std::string port_text = std::to_string(port);
  return host == "127.0.0.1:" + port_text || host == "localhost:" + port_text;
}

std::optional<std::string> http_bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "Bearer ";
  // The scheme is matched with its case and its space, so "bearer abc" gives nothing.
  if (!authorization.starts_with(scheme)) return std::nullopt;
  return std::string(trim(authorization.substr(scheme.size())));
}

std::string new_loopback_token() {
  std::string token = uuid_v4();
  // Dropping the four hyphens turns the 36-character UUID text into 32 characters.
  std::erase(token, '-');
  return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  // Every byte is visited and nothing branches on the contents, so the time says nothing of where
  // the first difference lies.
  volatile unsigned char difference = 0;
  // XOR leaves 0 for equal bytes, and OR keeps every bit once set: 'a' against 'b' gives 0x61 ^
  // 0x62 = 0x03, which no later match can clear.
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

}  // namespace zolt::base
