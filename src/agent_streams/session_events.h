// Recording a session's events, its state changes, its end, and what an attaching view and the
// question answers need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_streams/session.h"

namespace zolt::agent_streams {

// Records one event under the event lock: kept in the replay when `keep` (the oldest dropped first once
// it holds kReplayEvents), then handed to the observer, then to the listener. Never call it while the
// session's shared-state or pending lock is held.
void chat_session_record(ChatSessionShared& shared, ChatEvent event, bool keep);

// The same for a caller that already holds the session's event lock.
void record_event_locked(EventRing& events, ChatEvent event, bool keep);

// Changes the state unless it already is `state` or the session has exited; a change is recorded as a
// state event (not kept).
void chat_session_set_state(ChatSessionShared& shared, ChatSessionState state);

// Ends the session once: running false, the exit code and the state exited under the shared-state lock,
// then a state event exited (not kept) and an exit event (kept), then the completion callback, and last
// marks the session wound up. A second call does nothing.
void chat_session_end(ChatSessionShared& shared, std::optional<std::int32_t> code);

// What a view gets when it attaches: the replay so far and the record, both taken under the event lock
// together with installing its listener, so it sees every event exactly once.
struct ChatAttachment {
  std::vector<ChatEvent> replay;
  ChatSessionInfo info;
};
ChatAttachment chat_session_attach(ChatSessionShared& shared, ChatListener listener);

// Replaces (or, with nothing, clears) the listener.
void chat_session_set_listener(ChatSessionShared& shared, std::optional<ChatListener> listener);

// Takes the open question `request_id` out and answers its request object, or nothing.
std::optional<Json> take_open_question(ChatSessionShared& shared, const std::string& request_id);

// A copy of the open questions (request id, request object), in no defined order.
std::vector<std::pair<std::string, Json>> open_questions(ChatSessionShared& shared);

// The standard-error figures: the last meaningful line and the byte count.
std::pair<std::string, std::uint64_t> stderr_summary(ChatSessionShared& shared);
// The standard-error line that best says why the process failed (see informative_error_line), cut to
// the last line's length; empty when nothing but white space was read.
std::string stderr_error_line(ChatSessionShared& shared);

}  // namespace zolt::agent_streams
