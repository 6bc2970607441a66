// Reading a browser tool's arguments: a value counts only when it has the JSON type the tool expects,
// and a missing required text is answered in words the agent can act on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::agent_browser {

// The member as text when it is a JSON string.
std::optional<std::string> text_argument(const Json& arguments, const char* key);
// The member when it is JSON true or false.
std::optional<bool> flag_argument(const Json& arguments, const char* key);
// The member when it is any JSON number, read as a 64-bit float.
std::optional<double> number_argument(const Json& arguments, const char* key);

// "KEY is missing."
std::string missing_argument(std::string_view key);

// The text between double quotes, with quotes, backslashes and control characters escaped so that a
// hostile text cannot break the sentence it is quoted in.
std::string quote_escaped(std::string_view text);

// The shortest decimal form of a number of seconds: 30, 2.5, 0.
std::string seconds_text(double seconds);

// Whether the text is empty or white space only.
bool is_blank(std::string_view text);

}  // namespace zolt::agent_browser
