// Looking up one member of a JSON object without throwing.
#pragma once

#include "base/json.h"

namespace zolt {

// The member `key` of `object`, or null when there is none (or `object` is no object).
inline const Json* json_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace zolt
