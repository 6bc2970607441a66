// JSON aliases: ordered objects for records (field order is part of the interface), sorted for maps.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace zolt {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// A value, or JSON null when there is none (records answer absent fields as null).
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace zolt
