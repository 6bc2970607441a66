/*
 * Parses text into one JSON value while a callback keeps a stack of key sets, one for each object
 * still open, so a key is compared only with its own object's keys.
 */
#include "base/json_strict.h"

#include <set>
#include <string>
#include <vector>

namespace zolt::base {

std::optional<Json> parse_json_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  const Json::parser_callback_t watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // {"a":1,"a":2} fails the second insert; {"a":{"a":1}} passes, as its keys fall into two
        // sets. The parse still runs on after a repeat.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default:
        break;
    }
    return true;
  };
  // The parser itself refuses trailing text other than white space.
  Json value = Json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace zolt::base
