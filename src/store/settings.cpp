/*
 * Keeps settings as JSON text in table rows found by scope and key, and holds the rules for keys.
 * Loading and storing do not apply those rules, so a caller runs check_setting_key or
 * check_pref_key itself. A refused preference key is shown through quoted_key, which relies on two
 * patterns compiled once, at first use.
 */
#include "store/settings.h"

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/regex.h"
#include "store/db_open.h"

namespace zolt::store {

namespace {

constexpr std::size_t kSettingKeyMaxBytes = 200;
constexpr std::size_t kPrefKeyMaxChars = 400;

bool is_setting_key_byte(char c) {
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum || c == '$' || c == '-' || c == '.' || c == '/' || c == '@' || c == '[' || c == ']' || c == '_';
}

// Characters a quoted key shows as \u{...}: controls, format and private-use characters, unassigned
// code points, surrogates and separators other than the plain space.
const base::Regex& unprintable() {
  // The anchors make this a test of one whole code point, so callers pass a single character's
  // bytes. The plain space matches too, through Zs, and quoted_key has to except it.
  static const base::Regex regex =
      base::Regex::compile(R"(^[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\p{Zs}]$)").value();
  return regex;
}

// A combining character is escaped when it opens the text, where it would join the opening quote.
const base::Regex& grapheme_extend() {
  static const base::Regex regex = base::Regex::compile(R"(^\p{Grapheme_Extend}$)").value();
  return regex;
}

}  // namespace

Result<std::map<std::string, Json>> settings_load(Connection& connection, std::string_view scope) {
  auto stmt = TRY(connection.cached("SELECT key, value FROM settings WHERE scope = ?1"));
  TRY(stmt.bind(1, scope));
  std::map<std::string, Json> values;
  while (TRY(stmt.step())) {
    std::string key = TRY(stmt.text(0));
    const std::string text = TRY(stmt.text(1));
    // With exceptions off, bad text yields a discarded value, so a broken row costs only itself. A
    // key or value column that is not text still fails the whole load.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) continue;
    values.insert_or_assign(std::move(key), std::move(value));
  }
  return values;
}

Result<void> settings_store(Connection& connection, std::string_view scope, std::string_view key,
                            const std::optional<Json>& value) {
  // No value differs from a JSON null, which is stored as the text "null".
  if (!value) {
    auto stmt = TRY(connection.cached("DELETE FROM settings WHERE scope = ?1 AND key = ?2"));
    TRY(stmt.bind_all(scope, key));
    return stmt.run();
  }
  // Invalid UTF-8 inside a string is replaced here; the default handler would throw.
  const std::string text = value->dump(-1, ' ', false, Json::error_handler_t::replace);
  auto stmt = TRY(connection.cached(
      "INSERT INTO settings (scope, key, value, updated_ms) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(scope, key) DO UPDATE SET value = excluded.value, updated_ms = excluded.updated_ms"));
  TRY(stmt.bind_all(scope, key, text, static_cast<std::int64_t>(wall_clock_ms())));
  return stmt.run();
}

Result<void> check_setting_key(std::string_view key) {
  bool valid = !key.empty() && key.size() <= kSettingKeyMaxBytes;
  // Bytes above 127 fall in none of the ranges, so a key such as "é" is refused.
  for (const char c : key) valid = valid && is_setting_key_byte(c);
  if (!valid) return std::unexpected(AppError::invalid_input(fmt::format("invalid setting key: {}", key)));
  return {};
}

Result<void> check_pref_key(std::string_view key) {
  // Length is counted in code points, not bytes: 400 two-byte characters pass although they take
  // 800 bytes.
  const auto chars = base::code_points(key);
  bool valid = !chars.empty() && chars.size() <= kPrefKeyMaxChars;
  for (const auto& c : chars) valid = valid && !base::is_control_character(c.value);
  if (!valid) return std::unexpected(AppError::invalid_input("invalid preference key: " + quoted_key(key)));
  return {};
}

std::string quoted_key(std::string_view key) {
  std::string out = "\"";
  bool first = true;
  for (const auto& c : base::code_points(key)) {
    switch (c.value) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c.value != ' ' && (unprintable().is_match(c.bytes) || (first && grapheme_extend().is_match(c.bytes)))) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
        } else {
          out += c.bytes;
        }
    }
    first = false;
  }
  out += '"';
  return out;
}

}  // namespace zolt::store
