// Background mode: the main window hidden behind a tray icon, and the question whether it is.
#include "commands/registry.h"
#include "core/background_mode.h"
#include "core/command_binding.h"
#include "core/main_window.h"

namespace zolt::commands {

namespace {

Result<void> app_to_background(AppState& state) {
  return core::app_background()->to_background(core::tray_status_source(state),
                                               [&state] { core::save_window_bounds(state); });
}

Json app_in_background() {
  return core::app_background()->in_background();
}

}  // namespace

void register_background_commands(core::CommandTable& table) {
  table.add(core::bind_command("app_to_background", core::CommandMode::Task, {}, &app_to_background));
  table.add(core::bind_command("app_in_background", core::CommandMode::Task, {}, &app_in_background));
}

}  // namespace zolt::commands
