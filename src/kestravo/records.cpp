/*
 * Builds the ids that tie tasks to missions: mission "om1a2b3c4d" with key "t1" gives task id
 * "om1a2b3c4d-t1".
 */
#include "kestravo/records.h"

#include <fmt/format.h>

#include "base/uuid.h"

namespace zolt::kestravo {

std::string new_mission_id() {
  return "om" + base::uuid_v4().substr(0, 8);
}

std::string task_id_of(std::string_view mission_id, std::string_view key) {
  return fmt::format("{}-{}", mission_id, key);
}

}  // namespace zolt::kestravo
