/*
 * Turns session records and events into the JSON that listeners and callers read. The state names
 * are shared by the session record and the state event, so both spell a state alike. A batch is
 * built by converting one event at a time and appending its text to the caller's string, while the
 * other functions return or fill a JSON value.
 */
#include "agent_streams/records.h"

#include <type_traits>
#include <variant>

namespace zolt::agent_streams {

std::string_view chat_session_state_name(ChatSessionState state) {
  switch (state) {
    case ChatSessionState::Starting:
      return "starting";
    case ChatSessionState::Idle:
      return "idle";
    case ChatSessionState::Working:
      return "working";
    case ChatSessionState::NeedsAnswer:
      return "needsAnswer";
    case ChatSessionState::Exited:
      return "exited";
  }
  // Reached only by a value outside the enumerators, which then reads as an ended session.
  return "exited";
}

void serialize_launch_outcome(Json& object, const std::optional<agents::LaunchOutcome>& outcome) {
  object["launchOutcome"] = outcome ? Json(std::string(agents::launch_outcome_name(*outcome))) : Json();
}

Json chat_session_info_json(const ChatSessionInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["agentId"] = info.agent_id;
  out["title"] = info.title;
  out["cwd"] = info.cwd;
  out["program"] = info.program;
  // Set before the loop so that a session without arguments still has the key, as an empty array.
  out["args"] = Json::array();
  for (const auto& arg : info.args) out["args"].push_back(arg);
  out["pid"] = optional_json(info.pid);
  out["startedMs"] = info.started_ms;
  out["running"] = info.running;
  out["exitCode"] = optional_json(info.exit_code);
  out["state"] = std::string(chat_session_state_name(info.state));
  out["conversationId"] = optional_json(info.conversation_id);
  serialize_launch_outcome(out, info.launch_outcome);
  out["info"] = info.info ? *info.info : Json();
  out["lastOutputMs"] = optional_json(info.last_output_ms);
  out["lastInputMs"] = optional_json(info.last_input_ms);
  out["profileId"] = optional_json(info.profile_id);
  out["worktreeId"] = optional_json(info.worktree_id);
  out["missionId"] = optional_json(info.mission_id);
  return out;
}

Json chat_event_json(const ChatEvent& event) {
  // Each alternative has its own fields, so the branches are chosen at compile time and only the
  // matching one is compiled for a type.
  return std::visit(
      [](const auto& kind) -> Json {
        using Kind = std::decay_t<decltype(kind)>;
        Json out = Json::object();
        if constexpr (std::is_same_v<Kind, ChatEvent::Message>) {
          out["event"] = "message";
          out["data"] = kind.data;
        } else if constexpr (std::is_same_v<Kind, ChatEvent::Stderr>) {
          out["event"] = "stderr";
          out["text"] = kind.text;
        } else if constexpr (std::is_same_v<Kind, ChatEvent::State>) {
          out["event"] = "state";
          out["state"] = std::string(chat_session_state_name(kind.state));
        } else if constexpr (std::is_same_v<Kind, ChatEvent::Info>) {
          out["event"] = "info";
          out["info"] = kind.info;
        } else {
          // Takes whatever alternative is not named above, so a new event kind needs its own
          // branch: one with a `code` member would otherwise go out as "exit".
          out["event"] = "exit";
          out["code"] = optional_json(kind.code);
        }
        return out;
      },
      event.value);
}

void chat_events_to_json(const std::vector<ChatEvent>& events, std::string& out) {
  // The text is appended and `out` is not cleared, so a caller may already have written a prefix
  // there. Two events give "[a,b]", as the comma precedes each event but the first.
  out.push_back('[');
  bool first = true;
  for (const auto& event : events) {
    if (!first) out.push_back(',');
    first = false;
    // Agents' texts may hold invalid UTF-8 that reached a message; it goes out replaced, never as a throw.
    out += chat_event_json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  out.push_back(']');
}

Json chat_pending_questions_json(const std::string& request_id, const Json& request) {
  Json out = Json::object();
  out["request"] = request;
  out["request_id"] = request_id;
  return out;
}

Json chat_pending_questions_json(const std::unordered_map<std::string, Json>& pending) {
  Json out = Json::array();
  // The order of an unordered map is unspecified and may change as entries are added, so questions
  // are told apart by "request_id", not by position.
  for (const auto& [id, request] : pending) out.push_back(chat_pending_questions_json(id, request));
  return out;
}

}  // namespace zolt::agent_streams
