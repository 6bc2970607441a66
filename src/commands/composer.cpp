// The roster commands: list, save and delete teammates, and list one teammate's runs.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "commands/registry.h"
#include "composer/agent_runs.h"
#include "composer/roster.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "store/database.h"

namespace zolt::commands {

namespace {

// Bounds for roster_runs: no limit gives 50, 20 stays 20, and 9000 is cut to 500. A limit of 0 is
// passed on as 0 and does not mean the default.
constexpr std::uint32_t kRunsDefaultLimit = 50;
constexpr std::uint32_t kRunsMaxLimit = 500;

Result<Json> roster_list(AppState& state) {
  // The lock is a temporary that ends with this statement, so the JSON below is built without
  // holding the database.
  const auto teammates = TRY(composer::roster_profile_list(*state.db->lock()));
  Json list = Json::array();
  for (const auto& teammate : teammates) list.push_back(composer::teammate_to_json(teammate));
  return list;
}

Result<Json> roster_save(AppState& state, const composer::TeammateInput& teammate) {
  // Every check runs before the lock is taken.
  const auto checked = TRY(composer::check_teammate_input(teammate));
  const auto saved = TRY(composer::roster_profile_save(*state.db->lock(), checked));
  // An input with an id was an update, one without a new teammate. The audit gets the database
  // itself and runs after the save's lock has been released; the lock must not be widened to cover
  // it.
  store::audit_record(*state.db, checked.id ? "roster.update" : "roster.create", saved.name, saved.engine);
  return composer::teammate_to_json(saved);
}

Result<void> roster_delete(AppState& state, std::int64_t id) {
  // Read before the deletion because the audit entry needs the name, which is gone afterwards. A
  // failed read also ends the call before anything is deleted.
  const auto teammate = TRY(composer::roster_profile_get(*state.db->lock(), id));
  TRY(composer::roster_profile_delete(*state.db->lock(), id));
  store::audit_record(*state.db, "roster.delete", teammate.name);
  return {};
}

Result<Json> roster_runs(AppState& state, std::int64_t id, std::optional<std::uint32_t> limit) {
  const std::uint32_t bounded = limit ? std::min(*limit, kRunsMaxLimit) : kRunsDefaultLimit;
  const auto runs = TRY(composer::agent_runs_of_profile(*state.db->lock(), id, bounded));
  Json list = Json::array();
  for (const auto& run : runs) list.push_back(composer::agent_run_to_json(run));
  return list;
}

}  // namespace

void register_roster_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("roster_delete", CommandMode::Task, {"id"}, &roster_delete));
  table.add(bind_command("roster_list", CommandMode::Task, {}, &roster_list));
  table.add(bind_command("roster_runs", CommandMode::Task, {"id", "limit"}, &roster_runs));
  table.add(bind_command("roster_save", CommandMode::Task, {"teammate"}, &roster_save));
}

}  // namespace zolt::commands
