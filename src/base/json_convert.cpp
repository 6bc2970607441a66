/*
 * Words a type mismatch from the kind of a JSON value, adding the content for scalars but not for
 * arrays or objects, whose text could be long. An array where a u16 is wanted gives "invalid type:
 * sequence, expected u16".
 */
#include "base/json_convert.h"

namespace zolt::base {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    // dump adds the quotes and escapes; the replace handler turns invalid UTF-8 into U+FFFD, where
    // the default would throw.
    case Json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace zolt::base
