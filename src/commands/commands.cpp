#include "commands/commands.h"

#include "commands/registry.h"

namespace zolt::commands {

core::CommandTable build_command_table() {
  core::CommandTable table;
  register_workspace_commands(table);
  register_system_commands(table);
  return table;
}

Result<std::shared_ptr<AppState>> build_headless_state(const std::string& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  return state;
}

}  // namespace zolt::commands
