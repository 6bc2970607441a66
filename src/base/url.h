// A small URL reader after the WHATWG URL Standard: enough to find a page's scheme, host, port and
// origin. Full parsing with percent-encoding is libcurl's (CURLU) where a request is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::base {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case for special schemes; as written otherwise; "" when none
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;    // everything after the authority (or after ':' when there is none), up to '?' or '#'
  std::string query;   // without '?'
  std::string fragment;

  bool is_special() const;
  // http, https, ws, wss and ftp have tuple origins; every other scheme's origin is opaque.
  bool has_tuple_origin() const;
  // scheme "://" host, with ":" port when the port is not the default.
  std::string origin() const;
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// "%XX" escapes turned into their bytes; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The default port of a special scheme, or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// localhost, *.localhost, [::1] or a dotted 127.x.y.z address (no name is looked up).
bool is_loopback_host(std::string_view host);

}  // namespace zolt::base
