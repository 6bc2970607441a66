/*
 * Reads tool arguments by their JSON type and builds small pieces of text for the answers. The
 * readers share one pattern: look the member up, check its type, and answer nothing otherwise, so
 * a caller cannot tell an absent value from one of the wrong type.
 */
#include "agent_browser/tool_arguments.h"

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/json_member.h"

namespace zolt::agent_browser {

std::optional<std::string> text_argument(const Json& arguments, const char* key) {
  const Json* value = json_member(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> flag_argument(const Json& arguments, const char* key) {
  const Json* value = json_member(arguments, key);
  // Nothing is converted: the string "true" or the number 1 does not count as a flag.
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<double> number_argument(const Json& arguments, const char* key) {
  const Json* value = json_member(arguments, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::string missing_argument(std::string_view key) { return fmt::format("{} is missing.", key); }

std::string quote_escaped(std::string_view text) {
  std::string out = "\"";
  // Going by code points lets a character of several bytes be copied whole.
  for (const auto& c : base::code_points(text)) {
    switch (c.value) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      default:
        if (base::is_control_character(c.value)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
        } else {
          out += c.bytes;
        }
    }
  }
  out += '"';
  return out;
}

std::string seconds_text(double seconds) { return fmt::format("{}", seconds); }

bool is_blank(std::string_view text) { return base::trim_unicode_white_space(text).empty(); }

}  // namespace zolt::agent_browser
