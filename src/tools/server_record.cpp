/*
 * Reads server settings from JSON, validates and normalises them, and derives the ids, credential
 * names and JSON form used elsewhere. Input passes from from_json_value, which checks shape, to
 * validate_server_input, which checks content and fills a record for the chosen transport alone.
 * The record carries the names of variables and headers but not their values, so write_server_json
 * has no secret to show. The functions share no state, and errors come back as values.
 */
#include "tools/server_record.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/json_convert.h"

namespace zolt::tools {

namespace {

// The server name is limited in code points, while URLs, arguments and secret names are limited in
// bytes.
constexpr std::size_t kMaxNameChars = 100;
constexpr std::size_t kMaxUrlBytes = 2000;
constexpr std::size_t kMaxArgs = 100;
constexpr std::size_t kMaxArgBytes = 4000;
constexpr std::size_t kMaxSecretNameBytes = 128;
constexpr std::size_t kMaxIdChars = 40;
// From one second to one hour, with one minute when the input gives none.
constexpr std::uint64_t kMinTimeoutMs = 1000;
constexpr std::uint64_t kMaxTimeoutMs = 3600000;
constexpr std::uint64_t kDefaultTimeoutMs = 60000;

// Returns an owned copy, so the result does not depend on the text passed in.
std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_white_space(text)); }

// A trimmed text, or nothing when it is absent or blank.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string value = trimmed(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Changes A to Z and nothing else, so the result does not depend on the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal reads as many characters from `b` as `a` has and
  // would run past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool env_name_valid(std::string_view name) {
  if (name.empty() || name.size() > kMaxSecretNameBytes) return false;
  // The empty check above makes name[0] valid. API_KEY and _x pass, while 2FA fails for its
  // leading digit.
  if (!is_ascii_letter(name[0]) && name[0] != '_') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// Whether `names[index]` repeats an earlier name of the list, ignoring ASCII case.
bool repeats_earlier(const std::vector<SecretInput>& list, std::size_t index) {
  // Looks only backwards, so of two equal names the second is the one reported. Authorization and
  // authorization count as the same name.
  for (std::size_t i = 0; i < index; ++i) {
    if (equal_ignoring_ascii_case(list[i].name, list[index].name)) return true;
  }
  return false;
}

bool args_acceptable(const std::vector<std::string>& args) {
  if (args.size() > kMaxArgs) return false;
  return std::all_of(args.begin(), args.end(), [](const std::string& arg) {
    // A process receives its arguments as C strings, so an embedded NUL would silently cut the
    // rest off.
    return arg.size() <= kMaxArgBytes && arg.find('\0') == std::string::npos;
  });
}

bool url_acceptable(const std::optional<std::string>& url) {
  if (!url || url->size() > kMaxUrlBytes) return false;
  // The scheme must be in lower case, as in the check made again when the server starts.
  return url->starts_with("http://") || url->starts_with("https://");
}

// Copies the names in order and leaves the values behind; this is what keeps secrets out of the
// record.
std::vector<std::string> names_of(const std::vector<SecretInput>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const auto& entry : list) names.push_back(entry.name);
  return names;
}

std::string unicode_lower(std::string_view text) {
  // The length is passed because a string_view need not end in NUL. GLib returns a new buffer,
  // which is copied into the string and must be released with g_free.
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string result = lowered ? lowered : "";
  g_free(lowered);
  return result;
}

}  // namespace

std::expected<SecretInput, std::string> SecretInput::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct SecretInput"));
  SecretInput input;
  auto name = base::json_field<std::string>(value, "name");
  if (!name) return std::unexpected(std::move(name).error());
  input.name = std::move(*name);
  auto secret = base::json_field<std::optional<std::string>>(value, "value");
  if (!secret) return std::unexpected(std::move(secret).error());
  // An entry without a value stays distinct from one with an empty value: the save stores the
  // second and not the first.
  input.value = std::move(*secret);
  return input;
}

std::expected<ServerInput, std::string> ServerInput::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct ServerInput"));
  ServerInput input;
  std::string failure;
  // Reads one field into `slot`, whose type decides what is expected. The first failure is kept
  // and later calls return at once, so the error names the first bad field in the order of the
  // calls below.
  const auto read = [&]<typename T>(T& slot, std::string_view key) {
    if (!failure.empty()) return;
    auto field = base::json_field<T>(value, key);
    if (!field) {
      failure = std::move(field).error();
      return;
    }
    slot = std::move(*field);
  };
  read(input.id, "id");
  read(input.name, "name");
  read(input.transport, "transport");
  read(input.command, "command");
  std::optional<std::vector<std::string>> args;
  read(args, "args");
  read(input.cwd, "cwd");
  read(input.url, "url");
  std::optional<std::vector<SecretInput>> env;
  read(env, "env");
  std::optional<std::vector<SecretInput>> headers;
  read(headers, "headers");
  read(input.enabled, "enabled");
  read(input.timeout_ms, "timeoutMs");
  if (!failure.empty()) return std::unexpected(failure);
  // The three lists are read as optionals, so input without one gives an empty list instead of an
  // error.
  input.args = args.value_or(std::vector<std::string>{});
  input.env = env.value_or(std::vector<SecretInput>{});
  input.headers = headers.value_or(std::vector<SecretInput>{});
  return input;
}

bool header_name_allowed(std::string_view name) {
  if (name.empty() || name.size() > kMaxSecretNameBytes) return false;
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-';
  });
  if (!plain) return false;
  // These names belong to HTTP itself or to the MCP exchange, so a user's value would clash with
  // the one the connection sets. Content-Type is refused in any case, while X-Api-Key is allowed.
  for (std::string_view reserved :
       {"host", "accept", "content-type", "content-length", "mcp-session-id", "mcp-protocol-version"}) {
    if (equal_ignoring_ascii_case(name, reserved)) return false;
  }
  return true;
}

// Checks both secret lists whichever transport is chosen, but copies only the list and fields that
// transport uses. The record's id stays unset, for the save to assign or to take from the existing
// row.
Result<NormalisedServer> validate_server_input(const ServerInput& input) {
  const std::string name = trimmed(input.name);
  // Counted after trimming and in code points: a name of 100 letters "é" takes 200 bytes in UTF-8
  // and is still accepted.
  const std::size_t chars = base::code_point_count(name);
  if (chars < 1 || chars > kMaxNameChars) {
    return std::unexpected(AppError::invalid_input("the server needs a name of at most 100 characters"));
  }
  if (input.transport != "stdio" && input.transport != "http") {
    return std::unexpected(AppError::invalid_input("the transport is stdio or http"));
  }
  const bool stdio = input.transport == "stdio";
  const auto command = trimmed_or_absent(input.command);
  const auto url = trimmed_or_absent(input.url);
  if (stdio && !command) return std::unexpected(AppError::invalid_input("a stdio server needs a command"));
  if (!stdio && !url_acceptable(url)) {
    return std::unexpected(AppError::invalid_input("an HTTP server needs a URL starting with http:// or https://"));
  }
  if (!args_acceptable(input.args)) return std::unexpected(AppError::invalid_input("too many or too long arguments"));
  for (std::size_t i = 0; i < input.env.size(); ++i) {
    if (!env_name_valid(input.env[i].name) || repeats_earlier(input.env, i)) {
      return std::unexpected(AppError::invalid_input(
          input.env[i].name + " is not a valid environment variable name (or appears twice)"));
    }
  }
  for (std::size_t i = 0; i < input.headers.size(); ++i) {
    if (!header_name_allowed(input.headers[i].name) || repeats_earlier(input.headers, i)) {
      return std::unexpected(
          AppError::invalid_input(input.headers[i].name + " cannot be used as a header name (or appears twice)"));
    }
  }
  NormalisedServer out;
  McpServer& record = out.record;
  record.name = name;
  record.transport = input.transport;
  // Out-of-range timeouts are moved to the nearest limit, not refused: 500 becomes 1000 and
  // 5000000 becomes 3600000.
  record.timeout_ms = input.timeout_ms ? std::clamp(*input.timeout_ms, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs;
  if (stdio) {
    record.command = command;
    record.args = input.args;
    record.cwd = trimmed_or_absent(input.cwd);
    record.env_names = names_of(input.env);
  } else {
    record.url = url;
    record.header_names = names_of(input.headers);
  }
  // Stays optional, so the save can tell a missing switch from one set to off.
  out.enabled = input.enabled;
  return out;
}

// Builds an id of at most 40 characters from lower-case ASCII letters, digits and single hyphens.
// "My Server (2)" becomes my-server-2: the space and the bracket share one hyphen, and the last
// one is trimmed. It does not look for ids already in use.
std::string server_id_from_name(std::string_view name) {
  const std::string lowered = unicode_lower(base::trim_unicode_white_space(name));
  std::string id;
  for (const auto& point : base::code_points(lowered)) {
    if (id.size() >= kMaxIdChars) break;
    const char32_t c = point.value;
    // The range test must come before the casts: U+0161 cut down to one byte would be 0x61, the
    // letter "a".
    if (c < 0x80 && (is_ascii_letter(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)))) {
      id.push_back(static_cast<char>(c));
    } else if (!id.empty() && id.back() != '-') {
      id.push_back('-');
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  // A name with no ASCII letter or digit, such as one written wholly in Chinese, leaves nothing
  // and gets the fallback.
  return id.empty() ? "server" : id;
}

std::string server_secret_name(std::string_view id, std::string_view kind, std::string_view name) {
  // Example: mcp/my-server/env/API_KEY. Saving, starting and removing all look values up by this
  // form, so changing it would leave stored values out of reach. The kind keeps a variable and a
  // header of the same name apart.
  return fmt::format("mcp/{}/{}/{}", id, kind, name);
}

// Joins the stored record with the live status passed in.
Json write_server_json(const McpServer& record, const McpServerStatus& status) {
  return Json{{"id", record.id},
              {"name", record.name},
              {"transport", record.transport},
              {"command", optional_json(record.command)},
              {"args", record.args},
              {"cwd", optional_json(record.cwd)},
              {"url", optional_json(record.url)},
              {"envNames", record.env_names},
              {"headerNames", record.header_names},
              {"enabled", record.enabled},
              {"timeoutMs", record.timeout_ms},
              {"createdMs", record.created_ms},
              {"updatedMs", record.updated_ms},
              {"status", status.status},
              {"error", optional_json(status.error)},
              {"info", status.info},
              {"toolCount", status.tool_count},
              {"pid", optional_json(status.pid)},
              {"startedMs", optional_json(status.started_ms)}};
}

}  // namespace zolt::tools
