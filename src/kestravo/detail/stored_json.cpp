#include "kestravo/detail/stored_json.h"

namespace zolt::kestravo::detail {

std::expected<Json, std::string> parse_stored_json(std::string_view text) {
  try {
    // The reader refuses anything but white space after the value, and its message names the line and
    // column of the fault.
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace zolt::kestravo::detail
