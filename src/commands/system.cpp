// The system statistics command of the status bar.
#include "agent_streams/registry.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "terminals/terminal_table.h"

namespace zolt::commands {

namespace {

// Running terminals and stream sessions whose process is known, terminals first, each by ascending id.
std::vector<core::SessionProcess> running_session_processes(AppState& state) {
  std::vector<core::SessionProcess> sessions;
  for (const auto& info : terminals::terminal_infos(*state.terminals)) {
    if (info.running && info.pid) sessions.push_back({info.id, static_cast<pid_t>(*info.pid)});
  }
  for (const auto& info : agent_streams::chat_session_infos(*state.chat_sessions)) {
    if (info.running && info.pid) sessions.push_back({info.id, static_cast<pid_t>(*info.pid)});
  }
  return sessions;
}

Result<Json> system_stats(AppState& state) {
  // The session tables are read before the process table is locked, never together.
  const auto sessions = running_session_processes(state);
  return state.process_table.system_stats(sessions);
}

}  // namespace

void register_system_commands(core::CommandTable& table) {
  table.add(core::bind_command("system_stats", core::CommandMode::Task, {}, &system_stats));
}

}  // namespace zolt::commands
