// JSON aliases: ordered objects for records (field order is part of the interface), sorted for maps.
#pragma once

#include <nlohmann/json.hpp>

namespace zolt {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace zolt
