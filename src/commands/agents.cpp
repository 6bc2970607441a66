// The agent commands: agents_detect with its cache in the application state, and agent_launch, which
// starts an agent program in a new terminal.
#include "commands/agents.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent_launch/launch_browser.h"
#include "agent_launch/launch_environment.h"
#include "agent_launch/launch_hooks.h"
#include "agent_launch/launch_preparation.h"
#include "agents/detection.h"
#include "agents/hook_settings.h"
#include "base/unicode.h"
#include "commands/registry.h"
#include "composer/agent_runs.h"
#include "core/chat_files.h"
#include "core/child_environment.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "store/database.h"
#include "terminals/spawn.h"
#include "terminals/terminal_event.h"

namespace zolt::commands {

Result<Json> agents_detect_with(AppState& state, bool refresh, const agents::ProbeLimits& limits) {
  if (!refresh) {
    std::optional<std::vector<agents::AgentDetection>> cached;
    {
      std::lock_guard lock(state.detected_agents_lock);
      cached = state.detected_agents;
    }
    if (cached) return agents::detections_to_json(*cached);
  }
  // No lock is held while the programs run; of two detections at once, the later one stays cached.
  Result<std::vector<agents::AgentDetection>> detected;
  try {
    detected = agents::detect_agents(limits);
  } catch (const std::exception& error) {
    return std::unexpected(AppError::internal(std::string("background task failed: ") + error.what()));
  }
  if (!detected) {
    return std::unexpected(AppError::internal("background task failed: " + app_error_message(detected.error())));
  }
  Json answer = agents::detections_to_json(*detected);
  std::lock_guard lock(state.detected_agents_lock);
  state.detected_agents = std::move(*detected);
  return answer;
}

namespace {

Result<Json> agents_detect(AppState& state, bool refresh) { return agents_detect_with(state, refresh, {}); }

// Closes a teammate's run once; the first end written wins, so a late second end changes nothing.
void end_agent_run(const std::shared_ptr<store::Database>& db, std::int64_t run_id, std::optional<int> exit_code,
                   std::string_view reason) {
  if (!db) return;
  auto connection = db->lock();
  (void)composer::agent_run_end(*connection, run_id, exit_code, reason);
}

// What the agent's environment changes: the program's own ZOLT_ variables never reach it, and the
// two tokens are set only where this launch gives them.
std::vector<terminals::EnvChange> agent_environment(const std::optional<std::string>& hook_token,
                                                    const agent_launch::BrowserToolsLaunch& browser) {
  auto env = agent_launch::program_variables_removed(core::child_environment());
  env.emplace_back(std::string(agents::kHookTokenVariable), hook_token);
  env.push_back(browser.env_change());
  return env;
}

}  // namespace

agent_launch::AgentLaunchRequest launch_request_of(
    std::string agent_id, std::optional<std::string> cwd, bool resume, std::optional<std::int64_t> profile_id,
    std::optional<std::string> task, std::optional<agents::AgentMode> mode,
    std::optional<agents::ReasoningEffort> effort, std::optional<std::string> model,
    std::optional<std::string> conversation_id, std::optional<bool> fork, std::optional<std::string> worktree_id) {
  agent_launch::AgentLaunchRequest request;
  request.profile_id = profile_id;
  request.agent_id = std::move(agent_id);
  request.cwd = std::move(cwd);
  request.task = std::move(task);
  request.model = std::move(model);
  request.conversation_id = std::move(conversation_id);
  request.worktree_id = std::move(worktree_id);
  request.resume = resume;
  request.fork = fork.value_or(false);
  request.mode = mode;
  request.effort = effort;
  return request;
}

Result<Json> agent_launch_command(AppState& state, std::string agent_id, std::optional<std::string> cwd,
                                  std::uint16_t cols, std::uint16_t rows, bool resume,
                                  std::optional<std::int64_t> profile_id, std::optional<std::string> task,
                                  std::optional<agents::AgentMode> mode, std::optional<agents::ReasoningEffort> effort,
                                  std::optional<std::string> model, std::optional<std::string> conversation_id,
                                  std::optional<bool> fork, std::optional<std::string> worktree_id,
                                  platform::Channel on_event) {
  auto request = launch_request_of(std::move(agent_id), std::move(cwd), resume, profile_id, std::move(task), mode,
                                   effort, std::move(model), std::move(conversation_id), fork, std::move(worktree_id));
  const auto prepared = TRY(agent_launch::prepare_agent_launch(state, std::move(request)));
  const agents::AgentSpec& spec = *prepared.spec;
  const auto spec_args = TRY(agents::agent_command_args(spec, prepared.options));
  // Ends the registration again on every way out below that does not start the agent.
  agent_launch::BrowserToolsLaunch browser(state, spec.id,
                                           agent_launch::agent_label(prepared.teammate, spec.name, spec), false);

  std::vector<std::string> args;
  std::optional<std::string> hook_token;
  // Files attached to chat messages stay readable through the settings, not "--add-dir": in a terminal
  // Claude Code asks about every folder added that way before it starts, and its default answer leaves
  // the folder out (or quits).
  std::vector<std::string> readable;
  if (auto folder = core::chat_files_folder_for_agent(state.data_dir, spec.id)) readable.push_back(std::move(*folder));
  auto settings = agent_launch::launch_settings_argument(state, spec, state.hook_port, readable);
  if (settings.argument) args.push_back(std::move(*settings.argument));
  if (settings.hooks) hook_token = agent_launch::new_hook_token();
  args.insert(args.end(), browser.args().begin(), browser.args().end());
  args.insert(args.end(), spec_args.begin(), spec_args.end());
  // Configuration overrides (the browser tools, an effort) need the program in-process; asked for
  // outright, it no longer warns at every start that it had to run so.
  const bool overrides = std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg.starts_with("--config="); });
  if (prepared.embedded_flag && overrides) args.insert(args.begin(), *prepared.embedded_flag);

  const auto run_id = TRY(agent_launch::insert_agent_run(state, prepared));

  terminals::TerminalSpawnRequest spawn;
  spawn.program = prepared.program;
  spawn.args = std::move(args);
  spawn.cwd = prepared.cwd;
  spawn.title = prepared.label;
  spawn.env = agent_environment(hook_token, browser);
  for (const auto& fix : core::child_environment_fixes()) spawn.fixes.emplace_back(fix.name, fix.value);
  spawn.cols = cols;
  spawn.rows = rows;
  spawn.agent = true;
  spawn.agent_id = spec.id;
  if (prepared.teammate) spawn.profile_id = prepared.teammate->id;
  // Only an agent that can be resumed by id has a use for the id later.
  if (spec.resume_by_id_flag) spawn.conversation_id = prepared.conversation_id;
  spawn.worktree_id = prepared.worktree_id;
  spawn.hook_token = hook_token;
  // The agent's browser token ends with its terminal.
  spawn.on_exit = [db = state.db, run_id, revoke = browser.revoke_on_end()](std::optional<std::uint32_t> code) {
    revoke();
    if (!run_id) return;
    end_agent_run(db, *run_id, code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt, composer::kRunExited);
  };
  auto started = terminals::spawn_terminal(
      state.terminals, [&state] { return state.take_session_id(); }, std::move(spawn),
      terminals::channel_sink(std::move(on_event)), std::nullopt);
  if (!started) {
    if (run_id) end_agent_run(state.db, *run_id, std::nullopt, composer::kRunFailedToStart);
    return std::unexpected(started.error());
  }
  auto info = std::move(*started);
  browser.started(info.id);
  agent_launch::link_worktree_session(state, prepared, info.id);

  if (state.db) {
    const std::string label = agent_launch::agent_label(prepared.teammate, spec.name, spec);
    store::audit_record(
        *state.db, "agent.launch", info.cwd,
        label + ": " + base::lossy_utf8(prepared.program) + agent_launch::memory_ids_note(prepared.memory.ids));
  }
  if (prepared.launch_outcome) info.launch_outcome = std::string(agents::launch_outcome_name(*prepared.launch_outcome));
  return terminals::terminal_info_json(info);
}

void register_agents_commands(core::CommandTable& table) {
  table.add(core::bind_command("agents_detect", core::CommandMode::Task, {"refresh"}, &agents_detect));
  table.add(core::bind_command("agent_launch", core::CommandMode::Task,
                               {"agentId", "cwd", "cols", "rows", "resume", "profileId", "task", "mode", "effort",
                                "model", "conversationId", "fork", "worktreeId", "onEvent"},
                               &agent_launch_command));
}

}  // namespace zolt::commands
