// The agent chat commands: starting a session with its event channel, sending messages, attaching and
// detaching views, answering permission questions and controlling sessions.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_streams/claude_session.h"
#include "agent_streams/records.h"
#include "agent_streams/registry.h"
#include "agent_streams/session_events.h"
#include "agents/agent_mode.h"
#include "agents/codex_config.h"
#include "base/app_error.h"
#include "chat/chat_attachments.h"
#include "chat/chat_channel.h"
#include "chat/chat_send.h"
#include "chat/chat_start.h"
#include "chat/codex_controls.h"
#include "chat/permission_answer.h"
#include "chat/session_controls.h"
#include "commands/agents.h"
#include "commands/registry.h"
#include "core/command_binding.h"

namespace zolt::commands {

namespace {

using agent_streams::ChatSessionRegistry;

// Gives a reference into the registry that the state holds, so the result must not outlive the
// state.
ChatSessionRegistry& sessions(AppState& state) {
  return *state.chat_sessions;
}

Result<Json> agent_chat_start(AppState& state, std::string agent_id, std::optional<std::string> cwd, bool resume,
                              std::optional<std::int64_t> profile_id, std::optional<std::string> task,
                              std::optional<agents::AgentMode> mode, std::optional<agents::ReasoningEffort> effort,
                              std::optional<std::string> model, std::optional<std::string> conversation_id,
                              std::optional<bool> fork, std::optional<std::string> worktree_id,
                              platform::Channel on_event) {
  // The loose arguments become one launch request. The strings are moved into it, so agent_id,
  // cwd, task, model, conversation_id and worktree_id must not be read after this line.
  auto request = launch_request_of(std::move(agent_id), std::move(cwd), resume, profile_id, std::move(task), mode,
                                   effort, std::move(model), std::move(conversation_id), fork, std::move(worktree_id));
  // Bound before the start, so that the view sees the session's events from the first one on.
  chat::ChatStartOptions options;
  options.listener = chat::start_chat_forwarder(std::move(on_event));
  // The options carry the listener into the start. The answer has the same session form as the
  // entries of agent_chat_list and the meta part of agent_chat_attach.
  const auto info = TRY(chat::chat_session_start(state, std::move(request), std::move(options)));
  return agent_streams::chat_session_info_json(info);
}

Result<void> agent_chat_send(AppState& state, std::uint32_t id, std::string text,
                             std::optional<std::vector<chat::ChatImageArg>> images,
                             std::optional<std::vector<std::string>> documents) {
  // Absent images or documents become empty lists, so chat_send has one form to handle and cannot
  // tell "none given" from "an empty list".
  return chat::chat_send(state, id, std::move(text), images.value_or(std::vector<chat::ChatImageArg>{}),
                         documents.value_or(std::vector<std::string>{}));
}

Result<Json> agent_chat_attach(AppState& state, std::uint32_t id, platform::Channel on_event) {
  // The forwarder exists before the look-up; a failed look-up drops its listener and the thread ends.
  auto listener = chat::start_chat_forwarder(std::move(on_event));
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  // The same call that sets the listener also gives back the events to replay, so the view needs
  // no separate read for what happened before it was attached.
  auto attached = agent_streams::chat_session_attach(*session->shared, std::move(listener));
  Json answer = Json::object();
  answer["meta"] = agent_streams::chat_session_info_json(attached.info);
  answer["replay"] = chat::chat_batch_json(attached.replay);
  return answer;
}

// Detaching only clears the listener; the session is not stopped here. An unknown id is no error
// and answers null as well, so a view may detach after its session has been removed.
Json agent_chat_detach(AppState& state, std::uint32_t id) {
  if (const auto session = agent_streams::chat_session_get(sessions(state), id)) {
    agent_streams::chat_session_set_listener(*(*session)->shared, std::nullopt);
  }
  return Json();
}

// Each entry is built with its request id, which is what agent_chat_answer needs to settle that
// question. A session without open questions answers an empty array.
Result<Json> agent_chat_pending(AppState& state, std::uint32_t id) {
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  Json answer = Json::array();
  for (const auto& [request_id, request] : agent_streams::open_questions(*session->shared)) {
    answer.push_back(agent_streams::chat_pending_questions_json(request_id, request));
  }
  return answer;
}

Result<void> agent_chat_answer(AppState& state, std::uint32_t id, std::string request_id, bool allow, bool always,
                               std::optional<std::string> message) {
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  // Refused before a question is taken, so this error leaves the session's questions as they were.
  if (session->codex) {
    return std::unexpected(AppError::invalid_input("Codex does not ask for permission in the chat view"));
  }
  // Taking the question out makes a second answer with the same id fail below, and lets the check
  // for the last one count only the others. With two questions open, the first answer leaves one
  // and the state stays as it is; the second leaves none and sets Working.
  const auto request = agent_streams::take_open_question(*session->shared, request_id);
  if (!request) return std::unexpected(AppError::invalid_input("that question is no longer open"));
  // Working before the answer goes out: the agent may finish its turn (and the session turn idle)
  // before a state set after the write would land, leaving the chat "working" for good.
  const bool last = agent_streams::open_questions(*session->shared).empty();
  if (last) agent_streams::chat_session_set_state(*session->shared, agent_streams::ChatSessionState::Working);
  auto written =
      agent_streams::write_agent_line(*session, chat::permission_response_line(request_id, *request, allow, always, message));
  // Undoes the Working state set above when the line could not be written. If other questions were
  // still open the state was never changed, so there is nothing to undo.
  if (!written && last) {
    agent_streams::chat_session_set_state(*session->shared, agent_streams::ChatSessionState::NeedsAnswer);
  }
  return written;
}

Json agent_chat_list(AppState& state) {
  Json answer = Json::array();
  for (const auto& info : agent_streams::chat_session_infos(sessions(state))) {
    answer.push_back(agent_streams::chat_session_info_json(info));
  }
  return answer;
}

Result<void> agent_chat_stop(AppState& state, std::uint32_t id) {
  return agent_streams::chat_session_stop(sessions(state), id);
}

// Stop comes first because it finds the session through the registry by its id, which it could no
// longer do after the removal. Both results are dropped, so removing a session that has ended or
// is unknown still answers null.
Json agent_chat_remove(AppState& state, std::uint32_t id) {
  (void)agent_streams::chat_session_stop(sessions(state), id);
  // The session and its listener go once its own threads have let go of it too.
  (void)agent_streams::chat_session_remove(sessions(state), id);
  return Json();
}

// A session with a codex part is controlled through its own calls; the others get a control
// request as JSON. The clear and model commands below branch in the same way.
Result<void> agent_chat_interrupt(AppState& state, std::uint32_t id) {
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  if (session->codex) return chat::codex_interrupt(*session);
  // nlohmann reads a braced list of pairs that start with a string as an object, so this is an
  // object with the one key subtype and not an array.
  return agent_streams::send_control_request(sessions(state), id, Json{{"subtype", "interrupt"}});
}

Result<void> agent_chat_clear(AppState& state, std::uint32_t id) {
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  // Here the session handle itself is passed, not the session it points to as in the other codex
  // calls.
  if (session->codex) return chat::codex_clear(session);
  // For the other agents clearing is no control request: the slash command goes in as a user
  // message without attachments.
  return agent_streams::write_user_message(*session, "/clear", {});
}

Result<void> agent_chat_set_model(AppState& state, std::uint32_t id, std::optional<std::string> model) {
  // The name is checked before the session is looked for.
  const auto name = TRY(chat::model_setting(model));
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  if (session->codex) return chat::codex_set_model(*session, name);
  Json request = Json::object();
  request["subtype"] = "set_model";
  // Without a name the key is still sent, with the value null, rather than left out.
  request["model"] = name ? Json(*name) : Json();
  return agent_streams::send_control_request(sessions(state), id, std::move(request));
}

// The catalogue record of the session's agent.
Result<const agents::AgentSpec*> session_spec(AppState& state, std::uint32_t id) {
  const auto info = TRY(agent_streams::chat_session_launch_spec(sessions(state), id));
  const agents::AgentSpec* spec = agents::agent_spec(info.agent_id);
  // A success therefore never carries a null pointer, and the callers dereference the result
  // without a check of their own. Keep this if another look-up is added.
  if (!spec) return std::unexpected(AppError::invalid_input("unknown agent: " + info.agent_id));
  return spec;
}

// The catalogue record decides the path here, because the mode's settings depend on the agent. For
// codex they become a sandbox and a preamble, for the others one permission mode text.
Result<void> agent_chat_set_mode(AppState& state, std::uint32_t id, std::optional<agents::AgentMode> mode) {
  const agents::AgentSpec& spec = *TRY(session_spec(state, id));
  if (spec.id == "codex") {
    auto [sandbox, preamble] = agents::codex_mode_settings(spec, mode);
    const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
    // The catalogue id alone does not prove that this session has a codex part, and codex_set_mode
    // is handed the session on that assumption, so it is tested separately.
    if (!session->codex) return std::unexpected(AppError::invalid_input("this session changes its mode itself"));
    return chat::codex_set_mode(*session, std::move(sandbox), std::move(preamble));
  }
  // A mode that has no text for this agent ends the call here, before anything is sent to the
  // session.
  const auto text = TRY(chat::permission_mode_text(spec, mode));
  Json request = Json::object();
  request["subtype"] = "set_permission_mode";
  request["mode"] = text;
  return agent_streams::send_control_request(sessions(state), id, std::move(request));
}

// Only a running codex session can change its effort. Others are refused twice: by catalogue id,
// with the agent's name in the text, and then by the missing codex part of the session itself.
Result<void> agent_chat_set_effort(AppState& state, std::uint32_t id, std::optional<agents::ReasoningEffort> effort) {
  const agents::AgentSpec& spec = *TRY(session_spec(state, id));
  if (spec.id != "codex") {
    return std::unexpected(AppError::invalid_input(spec.name + " takes the reasoning effort when it starts"));
  }
  const auto value = agents::codex_effort_value(spec, effort);
  const auto session = TRY(agent_streams::chat_session_get(sessions(state), id));
  if (!session->codex) {
    return std::unexpected(AppError::invalid_input("this agent takes the reasoning effort when it starts"));
  }
  return chat::codex_set_effort(*session, value);
}

}  // namespace

// The names are the callers' camelCase keys, matched to the snake_case parameters by position:
// agentId fills agent_id, and onEvent fills the channel at the end. Adding a parameter in the
// middle means adding its key at the same place.
void register_chat_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("agent_chat_start", CommandMode::Task,
                         {"agentId", "cwd", "resume", "profileId", "task", "mode", "effort", "model", "conversationId",
                          "fork", "worktreeId", "onEvent"},
                         &agent_chat_start));
  table.add(
      bind_command("agent_chat_send", CommandMode::Task, {"id", "text", "images", "documents"}, &agent_chat_send));
  table.add(bind_command("agent_chat_attach", CommandMode::Task, {"id", "onEvent"}, &agent_chat_attach));
  table.add(bind_command("agent_chat_detach", CommandMode::Task, {"id"}, &agent_chat_detach));
  table.add(bind_command("agent_chat_pending", CommandMode::Task, {"id"}, &agent_chat_pending));
  table.add(bind_command("agent_chat_answer", CommandMode::Task, {"id", "requestId", "allow", "always", "message"},
                         &agent_chat_answer));
  table.add(bind_command("agent_chat_list", CommandMode::Task, {}, &agent_chat_list));
  table.add(bind_command("agent_chat_stop", CommandMode::Task, {"id"}, &agent_chat_stop));
  table.add(bind_command("agent_chat_remove", CommandMode::Task, {"id"}, &agent_chat_remove));
  table.add(bind_command("agent_chat_interrupt", CommandMode::Task, {"id"}, &agent_chat_interrupt));
  table.add(bind_command("agent_chat_clear", CommandMode::Task, {"id"}, &agent_chat_clear));
  table.add(bind_command("agent_chat_set_model", CommandMode::Task, {"id", "model"}, &agent_chat_set_model));
  table.add(bind_command("agent_chat_set_mode", CommandMode::Task, {"id", "mode"}, &agent_chat_set_mode));
  table.add(bind_command("agent_chat_set_effort", CommandMode::Task, {"id", "effort"}, &agent_chat_set_effort));
}

}  // namespace zolt::commands
