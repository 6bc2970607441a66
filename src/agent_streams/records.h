// The JSON forms of stream-session records: states, launch outcomes, session records, event batches
// and open questions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent_streams/chat_event.h"
#include "agent_streams/session_info.h"
#include "agents/launch_outcome.h"
#include "base/json.h"

namespace zolt::agent_streams {

// "starting", "idle", "working", "needsAnswer", "exited".
std::string_view chat_session_state_name(ChatSessionState state);

// Sets `object["launchOutcome"]` to the outcome's name, or to null when there is none.
void serialize_launch_outcome(Json& object, const std::optional<agents::LaunchOutcome>& outcome);

// The record with every key in field order, absent values as null.
Json chat_session_info_json(const ChatSessionInfo& info);

// {"event": ..., <payload>} for one event.
Json chat_event_json(const ChatEvent& event);

// Appends the events as one JSON array to `out` ("[]" for none).
void chat_events_to_json(const std::vector<ChatEvent>& events, std::string& out);

// {"request": <request>, "request_id": <id>} for one open question.
Json chat_pending_questions_json(const std::string& request_id, const Json& request);

// Every open question of a pending map as a JSON array, in the map's order.
Json chat_pending_questions_json(const std::unordered_map<std::string, Json>& pending);

}  // namespace zolt::agent_streams
