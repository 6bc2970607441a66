#include "chat/chat_start.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "agent_launch/launch_browser.h"
#include "agent_launch/launch_environment.h"
#include "agent_launch/session_task.h"
#include "agent_streams/claude_session.h"
#include "agent_streams/codex_turns.h"
#include "agents/codex_config.h"
#include "agents/launch_args.h"
#include "base/app_error.h"
#include "base/code_points.h"
#include "base/unicode.h"
#include "composer/agent_runs.h"
#include "core/chat_files.h"
#include "core/child_environment.h"
#include "store/audit.h"
#include "store/database.h"

namespace zolt::chat {

namespace {

using agent_streams::ChatSessionInfo;
using agent_streams::EnvEntry;
using agent_streams::SessionLaunch;

bool has_text(const std::optional<std::string>& text) {
  return text && !base::trim_unicode_white_space(*text).empty();
}

Result<void> check_trust(AppState& state) {
  // No workspace counts as undecided, so it gets the same message as an untrusted folder.
  if (open_workspace_trust(state) != TrustLevel::Trusted) {
    return std::unexpected(AppError::conflict(kUntrustedChatMessage));
  }
  return {};
}

Result<std::vector<std::string>> claude_args(const agent_launch::PreparedLaunch& prepared) {
  std::vector<std::string> args(std::begin(kClaudeStreamArgs), std::end(kClaudeStreamArgs));
  // The task goes as the first message, and a chat session has no display name to pass.
  agents::AgentArgsRequest request = prepared.options;
  request.task.reset();
  request.name.reset();
  const auto own = TRY(agents::agent_command_args(*prepared.spec, request));
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

Result<void> check_codex_rules(const agent_launch::PreparedLaunch& prepared) {
  const auto& options = prepared.options;
  if (options.fork) return std::unexpected(AppError::invalid_input("Codex cannot copy a conversation"));
  if (options.resume && !options.conversation_id) {
    return std::unexpected(AppError::invalid_input("in the chat view Codex resumes a conversation by its id only"));
  }
  // As written: a model that only spaces surround is refused here, where Claude Code trims it.
  if (options.model && !agents::is_model_name(*options.model)) {
    return std::unexpected(AppError::invalid_input("not a model name: " + *options.model));
  }
  return {};
}

// The agent gets none of this program's own variables; the browser token only when it is registered
// for the browser tools.
std::vector<EnvEntry> session_environment(const agent_launch::BrowserToolsLaunch& browser) {
  std::vector<EnvEntry> env;
  for (auto& change : agent_launch::program_variables_removed(core::child_environment())) {
    env.push_back(std::move(change));
  }
  env.push_back(browser.env_change());
  return env;
}

std::vector<EnvEntry> environment_fixes() {
  std::vector<EnvEntry> fixes;
  for (const auto& fix : core::child_environment_fixes()) fixes.emplace_back(fix.name, fix.value);
  return fixes;
}

// Codex has no brief option: the brief goes before the task in the first turn, except on a resume,
// where the conversation already has it.
std::optional<std::string> codex_first_message(const agent_launch::PreparedLaunch& prepared) {
  const auto& options = prepared.options;
  const bool brief = has_text(options.brief) && !options.resume;
  const bool task = has_text(options.task);
  if (brief && task) return *options.brief + "\n\n" + *options.task;
  if (brief) return *options.brief;
  if (task) return *options.task;
  return std::nullopt;
}

void end_run(AppState& state, std::optional<std::int64_t> run_id) {
  if (!run_id || !state.db) return;
  auto connection = state.db->lock();
  (void)composer::agent_run_end(*connection, *run_id, std::nullopt, composer::kRunFailedToStart);
}

Result<ChatSessionInfo> start_claude(AppState& state, std::uint32_t id, SessionLaunch launch,
                                     std::optional<agent_streams::ChatListener> listener) {
  return agent_streams::start_stream_process(*state.chat_sessions, id, std::move(launch), std::move(listener));
}

// What every later turn of a Codex session runs with; the controls change it between turns.
agent_streams::CodexSettings codex_settings(AppState& state, const agent_launch::PreparedLaunch& prepared,
                                            const std::vector<EnvEntry>& env) {
  const agents::AgentSpec& spec = *prepared.spec;
  agent_streams::CodexSettings settings;
  settings.model = prepared.options.model;
  settings.reasoning_effort = agents::codex_effort_value(spec, prepared.options.effort);
  auto [sandbox, preamble] = agents::codex_mode_settings(spec, prepared.options.mode);
  settings.sandbox_mode = std::move(sandbox);
  settings.prompt_preamble = std::move(preamble);
  settings.record_folder = agents::codex_chats_dir(state.data_dir);
  settings.env = env;
  return settings;
}

Result<ChatSessionInfo> start_codex(AppState& state, std::uint32_t id, SessionLaunch launch,
                                    const agent_launch::PreparedLaunch& prepared,
                                    const std::vector<std::string>& browser_args,
                                    std::optional<agent_streams::ChatListener> listener) {
  auto settings = codex_settings(state, prepared, launch.env);
  // Every turn of a Codex session is a program start of its own, and each needs the browser tools.
  settings.extra_args = browser_args;
  return agent_streams::register_chat_session(*state.chat_sessions, id, std::move(launch), std::move(settings),
                                              agents::codex_config(agents::codex_home()), std::move(listener));
}

}  // namespace

Result<ChatSessionInfo> chat_session_start(AppState& state, agent_launch::AgentLaunchRequest request,
                                           ChatStartOptions options) {
  TRY(check_trust(state));
  request.chat = true;
  const std::optional<std::string> mission_id = request.mission_id;
  const auto prepared = TRY(agent_launch::prepare_agent_launch(state, std::move(request)));
  const agents::AgentSpec& spec = *prepared.spec;
  const bool claude = spec.id == "claude";
  if (!claude && spec.id != "codex") {
    return std::unexpected(
        AppError::invalid_input(spec.name + " has no structured mode ZOLT can use; it runs in a terminal"));
  }
  std::vector<std::string> args;
  if (claude) {
    args = TRY(claude_args(prepared));
  } else {
    TRY(check_codex_rules(prepared));
  }
  const std::string title = options.title.value_or(prepared.label);
  // Ends the registration again on every way out below that does not start the agent.
  agent_launch::BrowserToolsLaunch browser(state, spec.id, title, true);
  if (claude) args.insert(args.end(), browser.args().begin(), browser.args().end());
  for (auto& arg : core::chat_add_dir_args(state.data_dir, spec.id)) args.push_back(std::move(arg));

  const auto run_id = TRY(agent_launch::insert_agent_run(state, prepared));

  SessionLaunch launch;
  if (prepared.teammate) launch.profile_id = prepared.teammate->id;
  launch.program = prepared.program;
  if (claude) launch.args = std::move(args);
  launch.cwd = prepared.cwd;
  launch.title = title;
  launch.agent_id = spec.id;
  launch.fixes = environment_fixes();
  launch.env = session_environment(browser);
  if (spec.resume_by_id_flag) launch.conversation_id = prepared.conversation_id;
  launch.worktree_id = prepared.worktree_id;
  launch.mission_id = mission_id;
  if (claude) {
    if (has_text(prepared.options.task)) launch.initial_prompt = prepared.options.task;
  } else {
    launch.initial_prompt = codex_first_message(prepared);
  }
  // The agent's browser token ends with its session.
  std::function<void(std::optional<std::int32_t>)> run_end;
  if (run_id) run_end = agent_launch::box_session_task(state.db, *run_id);
  launch.on_exit = [run_end = std::move(run_end), revoke = browser.revoke_on_end()](std::optional<std::int32_t> code) {
    revoke();
    if (run_end) run_end(code);
  };
  launch.observer = std::move(options.observer);
  launch.launch_outcome = prepared.launch_outcome;

  // Taken only now, so that refused starts use no number; terminals draw from the same counter.
  const std::uint32_t id = state.take_session_id();
  auto started = claude
                     ? start_claude(state, id, std::move(launch), std::move(options.listener))
                     : start_codex(state, id, std::move(launch), prepared, browser.args(), std::move(options.listener));
  if (!started) {
    end_run(state, run_id);
    return std::unexpected(std::move(started).error());
  }

  browser.started(id);
  agent_launch::link_worktree_session(state, prepared, id);
  if (state.db) {
    const std::string label = agent_launch::agent_label(prepared.teammate, spec.name, spec);
    store::audit_record(
        *state.db, "agent.chat", started->cwd,
        label + ": " + base::lossy_utf8(prepared.program) + agent_launch::memory_ids_note(prepared.memory.ids));
  }
  return started;
}

}  // namespace zolt::chat
