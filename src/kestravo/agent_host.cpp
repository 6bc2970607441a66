#include "kestravo/agent_host.h"

#include <functional>
#include <utility>

#include "agent_streams/claude_session.h"
#include "agent_streams/registry.h"
#include "chat/chat_start.h"
#include "core/app_state.h"
#include "kestravo/stream_watch.h"
#include "platform/application.h"
#include "platform/events.h"

namespace zolt::kestravo {

namespace {

// The planner reads the user's own checkout, so it never gets a mode that lets it write: Claude Code
// plans in its plan mode; Codex's plan mode would put its own reply instructions before the planner's
// prompt, and its manual mode already runs in the read-only sandbox.
agents::AgentMode read_only_mode(const std::string& engine) {
  return engine == "codex" ? agents::AgentMode::Manual : agents::AgentMode::Plan;
}

agent_launch::AgentLaunchRequest launch_request(const SessionStart& start) {
  agent_launch::AgentLaunchRequest request;
  request.agent_id = start.engine;
  request.task = start.prompt;
  request.conversation_id = start.conversation;
  request.resume = start.conversation.has_value();
  request.fork = false;
  request.worktree_id = start.worktreeId;
  request.mission_id = start.missionId;
  request.mode = start.mode;
  return request;
}

// Finds the state on every call, so a host never keeps a state alive on its own.
using StateFinder = std::function<std::shared_ptr<AppState>()>;

class AppAgentHost final : public AgentHost {
 public:
  explicit AppAgentHost(StateFinder find) : m_find(std::move(find)) {}

  std::shared_ptr<store::Database> database() override {
    const auto state = m_find();
    return state ? state->db : nullptr;
  }

  std::string data_folder() override {
    const auto state = m_find();
    return state ? state->data_dir : std::string();
  }

  std::optional<std::string> workspace_folder() override {
    const auto state = m_find();
    if (!state) return std::nullopt;
    const auto roots = workspace_roots(*state);
    if (!roots || roots->empty()) return std::nullopt;
    return roots->front();
  }

  bool workspace_trusted() override {
    const auto state = m_find();
    return state && open_workspace_trust(*state) == TrustLevel::Trusted;
  }

  Result<StartedSession> start_session(SessionStart start, std::shared_ptr<StreamWatch> watch) override {
    const auto state = m_find();
    if (!state) return std::unexpected(AppError::internal("the application state is not ready"));
    if (watch && !watch->worker) start.mode = read_only_mode(start.engine);
    chat::ChatStartOptions options;
    options.title = start.title;
    if (watch) {
      options.observer = [watch](const agent_streams::ChatEvent& event) { watch_event(*watch, event); };
    }
    const auto info = TRY(chat::chat_session_start(*state, launch_request(start), std::move(options)));
    platform::emit_event("composer-changed", Json("session-" + std::to_string(info.id)));
    return StartedSession{info.conversation_id, info.id};
  }

  Result<void> send_message(std::uint32_t session, const std::string& text) override {
    const auto state = m_find();
    if (!state) return std::unexpected(AppError::internal("the application state is not ready"));
    return agent_streams::chat_session_send(*state->chat_sessions, session, text, {});
  }

  void stop_session(std::uint32_t session) override {
    if (const auto state = m_find()) (void)agent_streams::chat_session_stop(*state->chat_sessions, session);
  }

  bool session_running(std::uint32_t session) override {
    const auto state = m_find();
    if (!state) return false;
    const auto info = agent_streams::chat_session_launch_spec(*state->chat_sessions, session);
    return info && info->running;
  }

 private:
  StateFinder m_find;
};

}  // namespace

std::shared_ptr<AgentHost> agent_host(AppState& state) {
  // The state outlives every host: it is built before the first command and kept to the end of the run.
  AppState* kept = &state;
  return std::make_shared<AppAgentHost>(
      [kept] { return std::shared_ptr<AppState>(std::shared_ptr<AppState>(), kept); });
}

std::shared_ptr<AgentHost> application_agent_host() {
  return std::make_shared<AppAgentHost>([] { return platform::app_states().get<AppState>(); });
}

}  // namespace zolt::kestravo
