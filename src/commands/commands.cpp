/*
 * Puts together what the program runs on: one command table, filled by the subsystems' register
 * functions, and one shared AppState for the handlers. build_app_state takes over an open database
 * connection and wires the tool manager and speech output to platform events. build_headless_state
 * opens zolt.db itself and then goes the same way, so both give the same kind of state.
 * start_background_services finds the state through platform::app_states(), so it must be stored
 * there first; otherwise only the composer driver is started.
 */
#include "commands/commands.h"

#include <cstdio>

#include "agent_browser/call_entry.h"
#include "browser/page_services.h"
#include "commands/registry.h"
#include "composer/driver.h"
#include "core/update_checker.h"
#include "platform/application.h"
#include "core/child_environment.h"
#include "dictation/speech_output.h"
#include "extensions/extensions_state.h"
#include "platform/events.h"
#include "kestravo/runner.h"
#include "store/database.h"
#include "store/db_open.h"
#include "tools/tool_manager.h"

namespace zolt::commands {

core::CommandTable build_command_table() {
  core::CommandTable table;
  register_workspace_commands(table);
  register_system_commands(table);
  register_settings_commands(table);
  register_bookmark_commands(table);
  register_window_commands(table);
  register_terminal_commands(table);
  register_agents_commands(table);
  register_git_commands(table);
  register_search_commands(table);
  register_background_commands(table);
  register_worktree_commands(table);
  register_roster_commands(table);
  register_composer_commands(table);
  register_brindaxel_commands(table);
  register_kestravo_commands(table);
  register_memory_commands(table);
  register_chat_commands(table);
  register_chat_files_commands(table);
  register_mcp_commands(table);
  register_plugins_commands(table);
  register_github_commands(table);
  register_update_commands(table);
  register_lsp_commands(table);
  register_extension_host_commands(table);
  register_browser_commands(table);
  register_browser_page_commands(table);
  register_dictation_commands(table);
  register_dictation_extras_commands(table);
  register_agent_browser_commands(table);
  register_extension_pages_commands(table);
  register_extensions_registry_commands(table);
  register_extensions_install_commands(table);
  return table;
}

Result<std::shared_ptr<AppState>> build_app_state(const std::string& data_dir, store::Connection connection) {
  auto state = std::make_shared<AppState>();
  // The connection is moved in, so from here on the state's Database owns it and the caller's is
  // spent.
  state->db = std::make_shared<store::Database>(std::move(connection));
  state->data_dir = data_dir;
  state->tool_manager = tools::ToolManager::create();
  state->tool_manager->set_event_sink([](std::string_view name, const Json& payload) { platform::emit_event(name, payload); });
  // Both closures hold the manager, not the state. A captured state pointer would make the state
  // own itself, and it would never be freed.
  state->stop_mcp_servers = [manager = state->tool_manager] { manager->stop_all_mcp_servers(); };
  state->mcp_server_pids = [manager = state->tool_manager] { return manager->mcp_server_pids(); };
  state->plugins = {data_dir + "/plugins", data_dir + "/skills"};
  state->page_logs = browser::make_page_log_store();
  state->extensions = extensions::make_extensions_state(data_dir);
  // The environment is a function, so it can be read when it is needed instead of being fixed
  // here. The end of speech goes out as an event whose payload is the bare number.
  state->speech = dictation::SpeechOutput::create(
      {.environment = [] { return core::child_environment(); },
       .on_ended = [](std::uint64_t number) { platform::emit_event("speech-ended", Json(number)); }});
  return state;
}

void start_background_services() {
  if (auto state = platform::app_states().get<AppState>()) {
    agent_browser::start_agent_browser_server(state);
    core::start_update_checker(state);
  }
  // The planner has no thread of its own: its runner takes one step in each pass of the driver.
  if (auto started = composer::start_composer_driver({}, kestravo::driver_planner_step()); !started) {
    std::fprintf(stderr, "the composer driver did not start: %s\n", app_error_message(started.error()).c_str());
  }
}

Result<std::shared_ptr<AppState>> build_headless_state(const std::string& data_dir) {
  auto opened = store::db_open(data_dir + "/zolt.db");
  // The error of db_open wraps an AppError in its own error field; only that inner part is passed
  // on.
  if (!opened) return std::unexpected(std::move(opened).error().error);
  return build_app_state(data_dir, std::move(*opened));
}

}  // namespace zolt::commands
