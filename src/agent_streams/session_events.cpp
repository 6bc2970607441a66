#include "agent_streams/session_events.h"

#include <mutex>

#include "agent_streams/error_line.h"

namespace zolt::agent_streams {

void chat_session_record(ChatSessionShared& shared, ChatEvent event, bool keep) {
  // All of it under the event lock, so the ring, the observer and the listener see one total order and
  // a view attaching meanwhile gets each event either in its copy or live, never twice.
  std::lock_guard lock(shared.events_lock);
  record_event_locked(shared.events, std::move(event), keep);
}

void record_event_locked(EventRing& events, ChatEvent event, bool keep) {
  if (keep) {
    while (events.ring.size() >= kReplayEvents) events.ring.pop_front();
    events.ring.push_back(event);
  }
  if (events.observer) (*events.observer)(event);
  if (events.listener) (*events.listener)(std::move(event));
}

void chat_session_set_state(ChatSessionShared& shared, ChatSessionState state) {
  {
    std::lock_guard lock(shared.info_lock);
    if (shared.info.state == state || shared.info.state == ChatSessionState::Exited) return;
    shared.info.state = state;
  }
  chat_session_record(shared, ChatEvent::state_change(state), false);
}

void chat_session_end(ChatSessionShared& shared, std::optional<std::int32_t> code) {
  {
    std::lock_guard lock(shared.info_lock);
    if (shared.info.state == ChatSessionState::Exited && !shared.info.running) return;
    shared.info.running = false;
    shared.info.exit_code = code;
    shared.info.state = ChatSessionState::Exited;
  }
  chat_session_record(shared, ChatEvent::state_change(ChatSessionState::Exited), false);
  chat_session_record(shared, ChatEvent::exit(code), true);
  std::optional<SessionExitCallback> callback;
  {
    std::lock_guard lock(shared.exit_lock);
    callback = std::exchange(shared.on_exit, std::nullopt);
  }
  if (callback && *callback) (*callback)(code);
  shared.wound_up = true;
}

ChatAttachment chat_session_attach(ChatSessionShared& shared, ChatListener listener) {
  ChatAttachment out;
  std::optional<ChatListener> old;
  {
    std::lock_guard events_lock(shared.events_lock);
    out.replay.assign(shared.events.ring.begin(), shared.events.ring.end());
    old = std::exchange(shared.events.listener, std::move(listener));
    std::lock_guard info_lock(shared.info_lock);
    out.info = shared.info;
  }
  // A replaced listener may own a forwarder whose teardown must not run under the event lock.
  old.reset();
  return out;
}

void chat_session_set_listener(ChatSessionShared& shared, std::optional<ChatListener> listener) {
  std::optional<ChatListener> old;
  {
    std::lock_guard lock(shared.events_lock);
    old = std::exchange(shared.events.listener, std::move(listener));
  }
  // The old listener may own a forwarder whose teardown must not run under the event lock.
  old.reset();
}

std::optional<Json> take_open_question(ChatSessionShared& shared, const std::string& request_id) {
  std::lock_guard lock(shared.pending_lock);
  auto found = shared.pending.find(request_id);
  if (found == shared.pending.end()) return std::nullopt;
  Json request = std::move(found->second);
  shared.pending.erase(found);
  return request;
}

std::vector<std::pair<std::string, Json>> open_questions(ChatSessionShared& shared) {
  std::lock_guard lock(shared.pending_lock);
  return {shared.pending.begin(), shared.pending.end()};
}

std::string stderr_error_line(ChatSessionShared& shared) {
  std::lock_guard lock(shared.events_lock);
  return informative_error_line(shared.events.stderr_recent, kErrorLineCharacters);
}

std::pair<std::string, std::uint64_t> stderr_summary(ChatSessionShared& shared) {
  std::lock_guard lock(shared.events_lock);
  return {shared.events.stderr_last_line, shared.events.stderr_bytes};
}

}  // namespace zolt::agent_streams
