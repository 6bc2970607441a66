// The BRINDAXEL commands (start, state, cancel) and the pane states read that shows them beside each
// pane's composer.
#include <string>
#include <vector>

#include "commands/registry.h"
#include "composer/brindaxel_runs.h"
#include "composer/composer_state.h"
#include "composer/pane_states.h"
#include "composer/queue_store.h"
#include "core/command_binding.h"

namespace zolt::commands {

namespace {

// A failed start returns its error through TRY. A started run is answered in the same JSON form
// that brindaxel_state gives, so a caller can read both answers alike.
Result<Json> brindaxel_start(AppState& state, std::string target, std::string text, composer::BrindoConfig config) {
  return composer::brindo_state_to_json(TRY(composer::brindaxel_start(state, target, text, config)));
}

// The target is checked before the runs are read, so a malformed target is an error, while a valid
// target without a run answers JSON null. Callers must tell these two cases apart.
Result<Json> brindaxel_state(AppState& state, std::string target) {
  TRY(composer::validate_composer_target(target));
  const auto run = composer::brindo_state_of(*composer::brindo_runs_of(state), target);
  return run ? composer::brindo_state_to_json(*run) : Json();
}

Result<void> brindaxel_cancel(AppState& state, std::string target) { return composer::brindaxel_cancel(state, target); }

Result<Json> pane_states(AppState& state, std::vector<std::string> targets) {
  return composer::pane_states(state, targets);
}

}  // namespace

// The names in braces stand in the order of each function's parameters after AppState&, so a
// change of parameter order must be made here as well.
void register_brindaxel_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("brindaxel_cancel", CommandMode::Task, {"target"}, &brindaxel_cancel));
  table.add(bind_command("brindaxel_start", CommandMode::Task, {"target", "text", "config"}, &brindaxel_start));
  table.add(bind_command("brindaxel_state", CommandMode::Task, {"target"}, &brindaxel_state));
  table.add(bind_command("pane_states", CommandMode::Task, {"targets"}, &pane_states));
}

}  // namespace zolt::commands
