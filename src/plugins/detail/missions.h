// The planner missions as memory notes need them: whether one exists, and the missions of a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/connection.h"

namespace zolt::plugins::detail {

// Ok when a mission has exactly this id, else NotFound "there is no KESTRAVO mission {id}".
Result<void> require_mission(store::Connection& connection, std::string_view mission_id);

// The ids of the missions of `folder`, newest first (equal times by id). Folders compare byte for byte.
Result<std::vector<std::string>> mission_ids_of_folder(store::Connection& connection, std::string_view folder);

}  // namespace zolt::plugins::detail
