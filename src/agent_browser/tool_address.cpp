/*
 * Turns the address an agent gives into a full URL through a chain of tests in which the first
 * match decides. The trimmed text is tried as an http or https address, a bare port, a foreign
 * scheme, a local host and last a name with a full stop. Tests on letters use a lower-cased copy,
 * while the answer is built from the text as given, so the case of a path survives.
 */
#include "agent_browser/tool_address.h"

#include <algorithm>

#include "agent_browser/tool_arguments.h"
#include "base/code_points.h"

namespace zolt::agent_browser {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_lower_address(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool has_white_space(std::string_view text) {
  const auto points = base::code_points(text);
  return std::any_of(points.begin(), points.end(), [](const base::CodePoint& c) {
    return base::is_unicode_white_space(c.value);
  });
}

std::string not_web_address(std::string_view text) { return quote_escaped(text) + " is not a web address."; }

bool starts_with_local_host(std::string_view lower) {
  for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
    if (lower == host) return true;
    // The host must be followed by a port or a path: "localhost:5173" matches, but
    // "localhost.example.org" does not and is left to the test for a full stop.
    if (lower.starts_with(host) && lower.size() > host.size()) {
      const char next = lower[host.size()];
      if (next == ':' || next == '/') return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> normalise_address(std::string_view given) {
  const std::string_view text = base::trim_unicode_white_space(given);
  if (text.empty()) return std::unexpected("Give the address to open.");
  const std::string lower = ascii_lower_address(text);
  const std::size_t length = base::code_point_count(text);

  if (length >= 7 && (lower.starts_with("http://") || lower.starts_with("https://"))) {
    if (length > 8 && !has_white_space(text)) return std::string(text);
    return std::unexpected(not_web_address(text));
  }
  if (text.size() <= 5 && std::all_of(text.begin(), text.end(), is_ascii_digit)) {
    return "http://localhost:" + std::string(text) + "/";
  }
  if (has_white_space(text)) return std::unexpected(not_web_address(text));

  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const std::string_view scheme = text.substr(0, colon);
    const std::string_view after = text.substr(colon + 1);
    const bool letters_only = std::all_of(scheme.begin(), scheme.end(), is_ascii_letter);
    // "localhost:5173" looks like a scheme up to the colon; the digit after it marks a port and
    // lets it pass, while "mailto:someone" is refused. "[::1]" passes because "[" is not a letter.
    const bool port_follows = !after.empty() && is_ascii_digit(after.front());
    if (letters_only && (!port_follows || after.starts_with("//"))) {
      return std::unexpected("Only http and https pages open in the Browser pane, not " + ascii_lower_address(scheme) +
                             ": addresses.");
    }
  }
  if (starts_with_local_host(lower)) return "http://" + std::string(text);
  if (text.find('.') != std::string_view::npos) return "https://" + std::string(text);
  return std::unexpected(quote_escaped(text) +
                         " is not a web address (give it as https://\u2026 or localhost:port).");
}

}  // namespace zolt::agent_browser
