// Reading the JSON text of a planner column: exactly one value, nothing after it but white space.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::kestravo::detail {

// The value, or the reader's message with its line and column.
std::expected<Json, std::string> parse_stored_json(std::string_view text);

}  // namespace zolt::kestravo::detail
