// The KESTRAVO planner commands: create a mission, list and view missions, review the plan (edit,
// replan, approve), cancel, resume and delete. A command that changes a mission answers only once the
// change is stored, then writes its audit entry (where it has one) and broadcasts "kestravo-changed".
#include <optional>
#include <string>
#include <vector>

#include "base/code_points.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "kestravo/agent_host.h"
#include "kestravo/mission_control.h"
#include "kestravo/mission_create.h"
#include "kestravo/mission_view.h"
#include "kestravo/plan_review.h"
#include "kestravo/record_json.h"
#include "platform/events.h"
#include "store/audit.h"

namespace zolt::commands {

namespace {

using kestravo::MissionConfig;
using kestravo::PlannedTask;

// Connects the interface's mission commands to the planner. Handlers take the agent host from the
// application state, most also the planner, and pass them to a `kestravo` function that does the
// work. `TRY` leaves a handler on failure, so a refused change produces neither an audit entry nor
// an event. The planner must be set in the state before a command uses it, and the database before
// one that writes an audit entry.
constexpr std::size_t kAuditObjectiveChars = 200;

kestravo::KestravoState& planner(AppState& state) {
  return *state.kestravo;
}

// The event carries only the id, not the mission's new content.
void changed(const std::string& id) {
  platform::emit_event("kestravo-changed", Json(id));
}

// Counts code points rather than bytes, so a multi-byte character is never cut in half. Shorter
// text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t taken = 0;
  for (const auto& point : base::code_points(text)) {
    // The test uses the count before this character: with `count` 2, "añb" stops at "b" and gives
    // "añ". A `count` of 0 gives an empty string.
    if (taken++ == count) break;
    out += point.bytes;
  }
  return out;
}

Result<Json> kestravo_create(AppState& state, MissionConfig config, std::optional<std::vector<PlannedTask>> plan) {
  const auto host = kestravo::agent_host(state);
  const auto mission = TRY(kestravo::create_mission(planner(state), *host, std::move(config), plan));
  // The target here is the mission's folder, while the later commands record the mission id. The
  // objective is shortened for the log only; the answer is built from the full mission.
  store::audit_record(*state.db, "kestravo.create", mission.folder,
                      first_chars(mission.objective, kAuditObjectiveChars));
  changed(mission.id);
  return kestravo::mission_to_json(mission);
}

// Needs only the host, not the planner state, and sends no event.
Result<Json> kestravo_list(AppState& state) {
  return kestravo::mission_list(*kestravo::agent_host(state));
}

Result<Json> kestravo_view(AppState& state, std::string id) {
  return kestravo::mission_view(planner(state), *kestravo::agent_host(state), id);
}

// Writes no audit entry; the event alone announces the edited plan.
Result<void> kestravo_set_plan(AppState& state, std::string id, std::vector<PlannedTask> plan) {
  TRY(kestravo::set_mission_plan(planner(state), *kestravo::agent_host(state), id, plan));
  changed(id);
  return {};
}

// Like a plan edit, this sends the event without an audit entry.
Result<void> kestravo_replan(AppState& state, std::string id) {
  TRY(kestravo::replan_mission(planner(state), *kestravo::agent_host(state), id));
  changed(id);
  return {};
}

Result<void> kestravo_approve(AppState& state, std::string id, std::optional<bool> allow_uncommitted) {
  // A missing `allow_uncommitted` counts as false, so the caller has to ask for it explicitly.
  TRY(kestravo::approve_mission(planner(state), *kestravo::agent_host(state), id, allow_uncommitted.value_or(false)));
  store::audit_record(*state.db, "kestravo.approve", id);
  changed(id);
  return {};
}

// The audit entry and the event follow only when `cancel_mission` succeeds, so a refused cancel
// leaves no trace in the log.
Result<void> kestravo_cancel(AppState& state, std::string id) {
  TRY(kestravo::cancel_mission(planner(state), *kestravo::agent_host(state), id));
  store::audit_record(*state.db, "kestravo.cancel", id);
  changed(id);
  return {};
}

Result<void> kestravo_resume(AppState& state, std::string id) {
  TRY(kestravo::resume_mission(planner(state), *kestravo::agent_host(state), id));
  store::audit_record(*state.db, "kestravo.resume", id);
  changed(id);
  return {};
}

Result<void> kestravo_delete(AppState& state, std::string id) {
  TRY(kestravo::delete_mission(planner(state), *kestravo::agent_host(state), id));
  // `id` is the handler's own copy, so it can still name the mission in the log and the event
  // after the deletion.
  store::audit_record(*state.db, "kestravo.delete", id);
  changed(id);
  return {};
}

}  // namespace

void register_kestravo_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  // The names are the argument keys, in the order of the handler's parameters after `state`.
  // Position links them, so "allowUncommitted" below fills `allow_uncommitted` despite the
  // different spelling.
  table.add(bind_command("kestravo_create", CommandMode::Task, {"config", "plan"}, &kestravo_create));
  table.add(bind_command("kestravo_list", CommandMode::Task, {}, &kestravo_list));
  table.add(bind_command("kestravo_view", CommandMode::Task, {"id"}, &kestravo_view));
  table.add(bind_command("kestravo_approve", CommandMode::Task, {"id", "allowUncommitted"}, &kestravo_approve));
  table.add(bind_command("kestravo_set_plan", CommandMode::Task, {"id", "plan"}, &kestravo_set_plan));
  table.add(bind_command("kestravo_replan", CommandMode::Task, {"id"}, &kestravo_replan));
  table.add(bind_command("kestravo_cancel", CommandMode::Task, {"id"}, &kestravo_cancel));
  table.add(bind_command("kestravo_resume", CommandMode::Task, {"id"}, &kestravo_resume));
  table.add(bind_command("kestravo_delete", CommandMode::Task, {"id"}, &kestravo_delete));
}

}  // namespace zolt::commands
