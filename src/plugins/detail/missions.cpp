/*
 * Looks up missions with prepared SELECTs on a connection the caller lends, binding ids and
 * folders as parameters.
 */
#include "plugins/detail/missions.h"

#include <fmt/format.h>

namespace zolt::plugins::detail {

Result<void> require_mission(store::Connection& connection, std::string_view mission_id) {
  auto stmt = TRY(connection.prepare("SELECT 1 FROM kestravo_missions WHERE id = ?1"));
  TRY(stmt.bind(1, mission_id));
  // Whether a row comes back is the whole answer; its content is not read.
  if (!TRY(stmt.step())) {
    return std::unexpected(AppError::not_found(fmt::format("there is no KESTRAVO mission {}", mission_id)));
  }
  return {};
}

Result<std::vector<std::string>> mission_ids_of_folder(store::Connection& connection, std::string_view folder) {
  // The id settles equal times, so the order is the same on every call.
  auto stmt =
      TRY(connection.prepare("SELECT id FROM kestravo_missions WHERE folder = ?1 ORDER BY created_ms DESC, id"));
  TRY(stmt.bind(1, folder));
  std::vector<std::string> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.text(0)));
  return ids;
}

}  // namespace zolt::plugins::detail
