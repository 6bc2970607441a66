// handle_stream_message: what one stream-json message of the agent changes in its session.
#include <algorithm>
#include <mutex>

#include "agent_streams/claude_session.h"
#include "agent_streams/session_events.h"
#include "base/json_member.h"
#include "base/time.h"

namespace zolt::agent_streams {

namespace {

// The member `key` of an object when it is a string, else nothing.
const std::string* string_member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return nullptr;
  // The pointer looks into `value`, so it must not be used after that object is moved from or
  // changed.
  return found->get_ptr<const std::string*>();
}

// Decides both whether a control request is stored as an open question and whether the session
// needs an answer. Other control requests are kept in the replay but touch neither.
bool request_asks_permission(const Json& message) {
  const Json* request = json_member(message, "request");
  const std::string* subtype = request ? string_member(*request, "subtype") : nullptr;
  return subtype && *subtype == "can_use_tool";
}

// What the message's type does to the record and the pending map; answers whether it is kept.
bool apply_first_pass(const std::string& type, const Json& message, std::string_view init_request_id,
                      ChatSessionInfo& info, std::unordered_map<std::string, Json>& pending) {
  // Runs with the shared-state and pending locks held by the caller, so it must not record events
  // itself.
  if (type == "system") {
    const std::string* subtype = string_member(message, "subtype");
    if (subtype && *subtype == "init") {
      const std::string* id = string_member(message, "session_id");
      // A missing or empty id leaves the conversation id known so far in place.
      if (id && !id->empty()) info.conversation_id = *id;
    }
    return !(subtype && *subtype == "commands_changed");
  }
  // Not kept means absent from the replay only; the observer and the listener still get the event
  // live.
  if (type == "stream_event") return false;
  if (type == "control_request") {
    const std::string* id = string_member(message, "request_id");
    const Json* request = json_member(message, "request");
    // Copied, since the message itself is later moved into its event. A repeated request id
    // replaces the earlier question.
    if (request_asks_permission(message) && id && request) pending[*id] = *request;
    return true;
  }
  if (type == "control_response") {
    const Json* response = json_member(message, "response");
    const std::string* id = response ? string_member(*response, "request_id") : nullptr;
    if (id && !init_request_id.empty() && *id == init_request_id) {
      const Json* inner = json_member(*response, "response");
      // An answer without an inner response clears the stored value rather than leaving an older
      // one.
      info.info = inner ? std::optional<Json>(*inner) : std::nullopt;
    }
    return false;
  }
  if (type == "control_cancel_request") {
    if (const std::string* id = string_member(message, "request_id")) pending.erase(*id);
  }
  return true;
}

// The state the message's type moves the session to, if any.
std::optional<ChatSessionState> state_for(const std::string& type, const Json& message, bool no_open_question) {
  // While a question is open, further output must not hide that the user has to answer, so Working
  // and Idle both wait until the pending map is empty.
  if ((type == "assistant" || type == "stream_event") && no_open_question) return ChatSessionState::Working;
  if (type == "result" && no_open_question) return ChatSessionState::Idle;
  if (type == "system") {
    const std::string* subtype = string_member(message, "subtype");
    const std::string* state = string_member(message, "state");
    if (!subtype || *subtype != "session_state_changed" || !state) return std::nullopt;
    if (*state == "requires_action") return ChatSessionState::NeedsAnswer;
    if (*state == "running" && no_open_question) return ChatSessionState::Working;
    if (*state == "idle" && no_open_question) return ChatSessionState::Idle;
    return std::nullopt;
  }
  if (type == "control_request" && request_asks_permission(message)) return ChatSessionState::NeedsAnswer;
  return std::nullopt;
}

bool completes_initialization(const Json& message, std::string_view init_request_id) {
  // Without this check an empty expected id would match a response whose request_id is an empty
  // string.
  if (init_request_id.empty()) return false;
  const Json* response = json_member(message, "response");
  const std::string* id = response ? string_member(*response, "request_id") : nullptr;
  return id && *id == init_request_id;
}

// Removes the message events from the replay and leaves the others in their order. A view that
// attaches later no longer gets the messages from before the reset.
void drop_message_events(ChatSessionShared& shared) {
  std::lock_guard lock(shared.events_lock);
  auto& ring = shared.events.ring;
  ring.erase(std::remove_if(ring.begin(), ring.end(), [](const ChatEvent& event) { return event.is_message(); }),
             ring.end());
}

}  // namespace

// Works in two stages: the record and the pending map change together under their locks, then the
// events go out with those locks released, in the order info, message, state change.
bool handle_stream_message(ChatSessionShared& shared, Json message, std::string_view init_request_id) {
  const std::string* type_member = string_member(message, "type");
  // Copied because `type` is still compared after the message has been moved from.
  const std::string type = type_member ? *type_member : std::string();
  const bool completes = completes_initialization(message, init_request_id);

  bool keep = true;
  std::optional<ChatSessionState> target;
  std::optional<Json> info_copy;
  {
    std::lock_guard info_lock(shared.info_lock);
    std::lock_guard pending_lock(shared.pending_lock);
    shared.info.last_output_ms = static_cast<std::uint64_t>(base::now_ms_clamped());
    // Must come before state_for, which needs the pending map as this message leaves it. A message
    // without a type skips both steps but is still recorded and kept.
    if (!type.empty()) keep = apply_first_pass(type, message, init_request_id, shared.info, shared.pending);
    if (completes && shared.info.state == ChatSessionState::Starting) {
      // An initial prompt is on its way when the input time was set at the start.
      target = shared.info.last_input_ms ? ChatSessionState::Working : ChatSessionState::Idle;
    } else if (!type.empty()) {
      target = state_for(type, message, shared.pending.empty());
    }
    // Copied under the lock for recording further down: an attaching view takes the event lock
    // before the shared-state lock, so recording here would take them in the opposite order and
    // could deadlock.
    if (completes && shared.info.info) info_copy = *shared.info.info;
  }
  if (info_copy) chat_session_record(shared, ChatEvent::info_value(std::move(*info_copy)), false);

  bool none_left_after_cancel = false;
  if (type == "control_cancel_request") {
    std::lock_guard lock(shared.pending_lock);
    // state_for gives no target for a cancellation, so the way back to Working is chosen here.
    // With two questions open, cancelling one leaves the state alone; cancelling the second
    // resumes Working.
    none_left_after_cancel = shared.pending.empty();
  }
  // Comes before the recording below, so the reset message itself survives as the first message of
  // the new replay.
  if (type == "conversation_reset") drop_message_events(shared);

  chat_session_record(shared, ChatEvent::message(std::move(message)), keep);

  if (target) {
    // Follows the message, so listeners see the cause before the state event. An unchanged state
    // or an exited session records nothing.
    chat_session_set_state(shared, *target);
  } else if (none_left_after_cancel) {
    chat_session_set_state(shared, ChatSessionState::Working);
  }
  // Any answer to the initialize request completes it, with or without capabilities in it, so the
  // first message of the launch is never held back by a reply that carries none.
  return completes;
}

}  // namespace zolt::agent_streams
