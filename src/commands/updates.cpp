// The self-updater's commands: the status, a check on demand, and the install with restart.
#include "commands/registry.h"
#include "core/command_binding.h"
#include "core/update_checker.h"
#include "core/update_install.h"
#include "core/update_state.h"

namespace zolt::commands {

namespace {

// Turns the updater's state into command answers. The status and the check end in the same JSON
// form, the first built from the current status, the second from what check_and_download returns
// for the source "user". The install hands back only success or an error. All three run as tasks
// and take no arguments.
Json update_status(AppState& state) {
  return core::update_status_json(core::current_update_status(state));
}

Json update_check(AppState& state) {
  return core::update_status_json(core::check_and_download(state, "user"));
}

Result<void> update_install(AppState& state) {
  return core::install_update(state);
}

}  // namespace

void register_update_commands(core::CommandTable& table) {
  table.add(core::bind_command("update_status", core::CommandMode::Task, {}, &update_status));
  table.add(core::bind_command("update_check", core::CommandMode::Task, {}, &update_check));
  table.add(core::bind_command("update_install", core::CommandMode::Task, {}, &update_install));
}

}  // namespace zolt::commands
