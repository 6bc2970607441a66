/*
 * Splits a URL into its parts by cutting pieces off a cleaned copy of the input. parse_url takes
 * the scheme first, because whether it is special decides how slashes, the host and an empty host
 * are treated; then it cuts the fragment and query, and hands the authority to parse_authority.
 * What remains becomes the path, undecoded. Any broken rule gives no URL at all.
 */
#include "base/url.h"

#include <algorithm>
#include <cctype>

namespace zolt::base {

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char to_lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return out;
}

// Code points that may not appear in a host (the forbidden host code points).
bool is_forbidden_host_char(char c) {
  // The length is given because the leading NUL would otherwise end the literal.
  constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
  return forbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_char(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a port: false when it is not a number up to 65535; an empty text leaves no port.
bool parse_port(std::string_view text, std::optional<std::uint16_t>& port) {
  port.reset();
  if (text.empty()) return true;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so a long run of digits cannot overflow: the value never passes
    // 655359.
    if (value > 65535) return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Reads "userinfo@host:port" into the URL; false when it breaks the host or port rules.
bool parse_authority(std::string_view authority, bool special, ParsedUrl& url) {
  // The last '@' ends the userinfo, so "a@b@host" has the host "host". The userinfo itself is
  // dropped.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed address has colons of its own, so the port is looked for only after ']':
  // "[::1]:8080" gives "[::1]" and "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  std::optional<std::uint16_t> parsed_port;
  if (!parse_port(port, parsed_port)) return false;
  if (host.size() >= 2 && host.front() == '[') {
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    url.host = lower(host);
  } else if (special) {
    // Decoding comes before both lowering and the character check: "%41.com" becomes "a.com", and
    // a "%2F" turns into '/' and is refused.
    std::string decoded = lower(percent_decode(host));
    if (decoded.empty() && url.scheme != "file") return false;
    if (std::any_of(decoded.begin(), decoded.end(), is_forbidden_domain_char)) return false;
    url.host = std::move(decoded);
  } else {
    // Other schemes keep their host undecoded, so '%' is allowed here.
    if (std::any_of(host.begin(), host.end(), is_forbidden_host_char)) return false;
    url.host = std::string(host);
  }
  url.port = parsed_port;
  if (url.port && url.port == default_port(url.scheme)) url.port.reset();
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, 'A', while a final "%4"
    // is copied as it is. The output is not decoded again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool ParsedUrl::is_special() const {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool ParsedUrl::has_tuple_origin() const { return is_special() && scheme != "file"; }

std::string ParsedUrl::origin() const {
  std::string text = scheme + "://" + host;
  if (port) text += ":" + std::to_string(*port);
  return text;
}

std::optional<ParsedUrl> parse_url(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // Tabs and line ends are removed even from the middle, so a scheme split by a newline is still
  // recognised.
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }
  std::string_view rest = text;

  ParsedUrl url;
  if (rest.empty() || !std::isalpha(static_cast<unsigned char>(rest.front()))) return std::nullopt;
  std::size_t i = 1;
  while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '+' || rest[i] == '-' ||
                             rest[i] == '.')) {
    ++i;
  }
  if (i >= rest.size() || rest[i] != ':') return std::nullopt;
  url.scheme = lower(rest.substr(0, i));
  rest.remove_prefix(i + 1);

  // The fragment goes first, since a '?' after '#' belongs to it: "#b?c" has the fragment "b?c"
  // and no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  const bool special = url.is_special();
  // A backslash counts as a slash for special schemes only, so "http:\\a\b" has the host "a" and
  // the path "\b".
  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (special && url.scheme != "file") {
    // Special schemes take an authority after any number of slashes.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    // Even "https:example.com" therefore gets a host. File and non-special URLs need two slashes
    // for one; "mailto:a@b" keeps "a@b" as its path.
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }
  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    if (!parse_authority(rest.substr(0, end), special, url)) return std::nullopt;
    rest.remove_prefix(end);
  }
  url.path = std::string(rest);
  return url;
}

bool is_loopback_host(std::string_view name) {
  std::string host(name);
  for (auto& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  // The prefix alone would also match a name such as "127.0.0.1.example.com"; the loop refuses its
  // letters, and the dot count refuses short forms such as "127.1".
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

}  // namespace zolt::base
