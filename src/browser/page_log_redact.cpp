#include "browser/page_log_redact.h"

#include <array>
#include <cctype>

namespace zolt::browser {

namespace {

std::string redact_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_secret_name(std::string_view name) {
  const std::string key = redact_lower(name);
  static constexpr std::array<std::string_view, 12> exact = {"key", "sig", "signature", "auth", "code", "session",
                                                             "sid", "pass", "pwd", "credential", "jwt", "otp"};
  for (const auto word : exact) {
    if (key == word) return true;
  }
  static constexpr std::array<std::string_view, 7> parts = {"token", "secret", "password", "passwd", "apikey",
                                                            "api_key", "authorization"};
  for (const auto part : parts) {
    if (key.find(part) != std::string::npos) return true;
  }
  return false;
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

bool ends_value(char c) {
  return c == '&' || c == '#' || c == ';' || c == '"' || c == '\'' || c == ',' || c == ')' ||
         std::isspace(static_cast<unsigned char>(c));
}

// "name=value" pairs whose name looks secret.
std::string redact_pairs(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto equals = text.find('=', pos);
    if (equals == std::string_view::npos) break;
    std::size_t start = equals;
    while (start > pos && is_name_char(text[start - 1])) --start;
    const std::string_view name = text.substr(start, equals - start);
    std::size_t end = equals + 1;
    while (end < text.size() && !ends_value(text[end])) ++end;
    out.append(text.substr(pos, equals + 1 - pos));
    if (!name.empty() && is_secret_name(name) && end > equals + 1) {
      out.append(kRedacted);
    } else {
      out.append(text.substr(equals + 1, end - equals - 1));
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// "name": "value" members of JSON texts whose name looks secret (a logged object shows this way).
std::string redact_json_members(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t scan = 0;
  while (true) {
    const auto colon = text.find(':', scan);
    if (colon == std::string_view::npos) break;
    scan = colon + 1;
    // The name: a quoted text right before the colon (blanks allowed).
    std::size_t name_end = colon;
    while (name_end > pos && text[name_end - 1] == ' ') --name_end;
    if (name_end < pos + 2 || text[name_end - 1] != '"') continue;
    const auto name_start = text.rfind('"', name_end - 2);
    if (name_start == std::string_view::npos || name_start < pos) continue;
    const std::string_view name = text.substr(name_start + 1, name_end - name_start - 2);
    std::size_t value = colon + 1;
    while (value < text.size() && text[value] == ' ') ++value;
    if (value >= text.size() || text[value] != '"' || !is_secret_name(name)) continue;
    std::size_t end = value + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) break;
    out.append(text.substr(pos, value + 1 - pos));
    out.append(kRedacted);
    pos = end;
    scan = end + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// The password of "scheme://user:password@host".
std::string redact_user_passwords(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    const std::size_t start = scheme + 3;
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !std::isspace(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    const std::string_view authority = text.substr(start, end - start);
    const auto at = authority.rfind('@');
    const auto colon = at == std::string_view::npos ? std::string_view::npos : authority.substr(0, at).find(':');
    out.append(text.substr(pos, start - pos));
    if (colon != std::string_view::npos && colon + 1 < at) {
      out.append(authority.substr(0, colon + 1));
      out.append(kRedacted);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// The token after "Bearer " (any letter case).
std::string redact_bearer(std::string_view text) {
  const std::string folded = redact_lower(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto found = folded.find("bearer ", pos);
    if (found == std::string::npos) break;
    std::size_t start = found + 7;
    while (start < text.size() && text[start] == ' ') ++start;
    std::size_t end = start;
    while (end < text.size() && !ends_value(text[end])) ++end;
    out.append(text.substr(pos, start - pos));
    if (end > start) out.append(kRedacted);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  return redact_bearer(redact_json_members(redact_pairs(redact_user_passwords(text))));
}

}  // namespace zolt::browser
