// The terminal commands: opening shells, typing, resizing, ending, listing, attaching and reading
// terminals (as text or as styled rows), the shells on offer, and the environment variables the
// interface may read.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "commands/registry.h"
#include "composer/screen_state.h"
#include "core/child_environment.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "terminals/attach.h"
#include "terminals/control.h"
#include "terminals/screen_styled.h"
#include "terminals/screen_text.h"
#include "terminals/shells.h"
#include "terminals/spawn.h"

namespace zolt::commands {

namespace {

using terminals::TerminalAudit;

constexpr std::size_t kMaxArguments = 256;
constexpr std::size_t kMaxArgumentBytes = 32'768;
constexpr std::size_t kMaxEnvEntries = 512;
constexpr std::size_t kMinReplayLimit = 4096;

// Terminal actions go to the audit log with actor "user"; a failed write never fails the command. The
// callable holds the database itself, since the survivor sweep writes its row later on its own thread.
TerminalAudit terminal_audit(AppState& state) {
  std::shared_ptr<store::Database> db = state.db;
  if (!db) return nullptr;
  return [db](std::string_view action, std::string_view target, std::string_view detail) {
    store::audit_record(*db, action, target, detail);
  };
}

bool valid_env_name(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

using EnvArgument = std::map<std::string, std::optional<std::string>>;

Result<Json> terminal_spawn(AppState& state, std::optional<std::string> shell, std::optional<std::string> cwd,
                            std::uint16_t cols, std::uint16_t rows, std::optional<std::vector<std::string>> args,
                            std::optional<EnvArgument> env, std::optional<std::string> title,
                            std::optional<bool> observe, platform::Channel on_event) {
  const std::string folder = TRY(terminals::resolve_working_dir(workspace_roots(state), cwd));
  const std::string program = shell && !terminals::is_blank(*shell) ? *shell : terminals::default_shell();
  std::vector<std::string> arguments = args ? std::move(*args) : terminals::default_shell_args(program);
  bool too_long = arguments.size() > kMaxArguments;
  for (const auto& argument : arguments) too_long = too_long || argument.size() > kMaxArgumentBytes;
  if (too_long) return std::unexpected(AppError::invalid_input("too many or too long terminal arguments"));
  std::vector<terminals::EnvChange> changes;
  if (env) {
    for (auto& [name, value] : *env) {
      if (valid_env_name(name)) changes.emplace_back(name, std::move(value));
    }
  }
  if (changes.size() > kMaxEnvEntries) return std::unexpected(AppError::invalid_input("too many environment variables"));

  terminals::TerminalSpawnRequest request;
  request.program = program;
  request.args = std::move(arguments);
  request.cwd = folder;
  request.title = terminals::terminal_title(title, program);
  request.env = std::move(changes);
  for (const auto& fix : core::child_environment_fixes()) request.fixes.emplace_back(fix.name, fix.value);
  request.cols = cols;
  request.rows = rows;
  auto sink = terminals::channel_sink(std::move(on_event));
  std::optional<terminals::TerminalEventSink> channel, observer;
  (observe.value_or(false) ? observer : channel) = std::move(sink);
  const auto info = TRY(terminals::spawn_terminal(
      state.terminals, [&state] { return state.take_session_id(); }, std::move(request), std::move(channel),
      std::move(observer)));
  if (const auto audit = terminal_audit(state)) audit("terminal.spawn", info.cwd, info.program);
  return terminals::terminal_info_json(info);
}

Result<void> terminal_write(AppState& state, std::uint32_t id, std::string data) {
  return terminals::terminal_write_bytes(*state.terminals, id, data);
}

Result<void> terminal_resize(AppState& state, std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  return terminals::terminal_resize(*state.terminals, id, cols, rows);
}

Result<void> terminal_kill(AppState& state, std::uint32_t id) {
  return terminals::terminal_kill(state.terminals, id, terminal_audit(state));
}

Result<void> terminal_remove(AppState& state, std::uint32_t id) {
  return terminals::terminal_remove(state.terminals, id, terminal_audit(state));
}

// A running agent terminal is listed with what its screen shows ("screen": {state, reason}), so the
// page reads an agent that works without sending hooks (Codex) from its working line, not from output
// times alone. A terminal that ended meanwhile is listed without it.
Json listed_terminal(terminals::TerminalTable& table, const terminals::TerminalInfo& info) {
  Json out = terminals::terminal_info_json(info);
  if (!info.agent || !info.running) return out;
  if (auto screen = composer::agent_screen_state(table, info.id)) {
    out["screen"] = composer::agent_screen_state_to_json(screen->screen);
  }
  return out;
}

Result<Json> terminal_list(AppState& state) {
  Json list = Json::array();
  for (const auto& info : terminals::terminal_infos(*state.terminals)) {
    list.push_back(listed_terminal(*state.terminals, info));
  }
  return list;
}

// `replayLimit` (bytes, optional): a view that keeps only its recent lines asks for the end of the
// history alone; at least 4 KiB, so that a screen's worth always comes.
Result<Json> terminal_attach(AppState& state, std::uint32_t id, platform::Channel on_event,
                             std::optional<std::uint32_t> replay_limit) {
  std::optional<std::size_t> limit;
  if (replay_limit) limit = std::max<std::size_t>(*replay_limit, kMinReplayLimit);
  return terminals::terminal_attach(*state.terminals, id, terminals::channel_sink(std::move(on_event)), limit);
}

Result<void> terminal_detach(AppState& state, std::uint32_t id) {
  return terminals::terminal_detach(*state.terminals, id);
}

Result<std::string> terminal_snapshot(AppState& state, std::uint32_t id) {
  return terminals::terminal_snapshot(*state.terminals, id);
}

Result<std::vector<std::string>> terminal_screen(AppState& state, std::uint32_t id) {
  return terminals::terminal_screen(*state.terminals, id);
}

// The styled screens of the terminals a view draws without an emulator of its own; `screens` is a
// list of {id, version} so that screens the view already has come back as `unchanged`.
// `inputElsewhere`: the user works in something else on the page (a flood in a light pane may then
// be read at the held rate, output_pace.h).
Result<Json> terminal_screens(AppState& state, std::vector<terminals::ScreenAsk> screens,
                              std::optional<bool> input_elsewhere) {
  return terminals::terminal_screens(*state.terminals, screens, input_elsewhere);
}

Result<std::vector<std::string>> terminal_shells() {
  std::vector<std::string> found;
  for (const char* name : {"bash", "zsh", "fish", "sh"}) {
    if (terminals::find_on_path(name)) found.emplace_back(name);
  }
  return found;
}

Result<Json> terminal_default_shell() {
  const std::string shell = terminals::default_shell();
  return Json::array({shell, terminals::default_shell_args(shell)});
}

// Page scripts may read only variables that carry no secrets: tokens and keys in the environment are
// none of the interface's business.
Result<Json> env_var(std::string name) {
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return Json();
  if (!terminals::env_var_readable(name)) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("the environment variable {} is not one the interface may read", name)));
  }
  const char* value = std::getenv(name.c_str());
  if (!value || !base::is_valid_utf8(value)) return Json();
  return Json(value);
}

}  // namespace

void register_terminal_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("terminal_spawn", CommandMode::Task,
                         {"shell", "cwd", "cols", "rows", "args", "env", "title", "observe", "onEvent"},
                         &terminal_spawn));
  table.add(bind_command("terminal_write", CommandMode::Task, {"id", "data"}, &terminal_write));
  table.add(bind_command("terminal_resize", CommandMode::Task, {"id", "cols", "rows"}, &terminal_resize));
  table.add(bind_command("terminal_kill", CommandMode::Task, {"id"}, &terminal_kill));
  table.add(bind_command("terminal_remove", CommandMode::Task, {"id"}, &terminal_remove));
  table.add(bind_command("terminal_list", CommandMode::Task, {}, &terminal_list));
  table.add(bind_command("terminal_attach", CommandMode::Task, {"id", "onEvent", "replayLimit"}, &terminal_attach));
  table.add(bind_command("terminal_detach", CommandMode::Task, {"id"}, &terminal_detach));
  table.add(bind_command("terminal_snapshot", CommandMode::Task, {"id"}, &terminal_snapshot));
  table.add(bind_command("terminal_screen", CommandMode::Task, {"id"}, &terminal_screen));
  table.add(bind_command("terminal_screens", CommandMode::Task, {"screens", "inputElsewhere"}, &terminal_screens));
  table.add(bind_command("terminal_shells", CommandMode::Task, {}, &terminal_shells));
  table.add(bind_command("terminal_default_shell", CommandMode::Task, {}, &terminal_default_shell));
  table.add(bind_command("env_var", CommandMode::Task, {"name"}, &env_var));
}

}  // namespace zolt::commands
