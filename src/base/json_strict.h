// Reading JSON that must be exactly one value: no repeated keys in an object, nothing but white space after it.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"

namespace zolt::base {

// The value, or nothing when the text is not JSON, repeats a key within one object or has trailing text.
std::optional<Json> parse_json_strict(std::string_view text);

}  // namespace zolt::base
