/*
 * Delivers queued messages to chat sessions, handling each session once per pass. For a session it
 * takes the first deliverable message, interrupts the current work if the message asks for that,
 * and otherwise holds it with a note until the session is idle. Only then is the message claimed
 * in the database, sent, and its outcome recorded, in that order. Notes go to the composer state,
 * and the changed targets go back to the caller.
 */
#include "composer/chat_delivery.h"

#include <utility>

#include "agent_streams/claude_session.h"
#include "base/time.h"
#include "composer/chat_targets.h"
#include "composer/composer_state.h"
#include "composer/delivery_outcome.h"
#include "composer/queue_store.h"
#include "store/database.h"

namespace zolt::composer {

namespace {

using agent_streams::ChatSessionState;

// Why the first message must wait, or none when the session takes a message now.
std::optional<std::string> chat_hold_note(const agent_streams::ChatSessionInfo& info) {
  // Tested before the state, so a session that has ended is held even if its last state was Idle.
  if (!info.running) return std::string("the agent is not running");
  switch (info.state) {
    case ChatSessionState::Idle:
      return std::nullopt;
    case ChatSessionState::Working:
      return std::string("the agent is working");
    case ChatSessionState::NeedsAnswer:
      return std::string("the agent is waiting for your answer in the chat");
    case ChatSessionState::Starting:
      return std::string("waiting for the agent to start");
    case ChatSessionState::Exited:
      break;
  }
  return std::string("the agent is not running");
}

Result<TargetResult> handle_chat_target(AppState& state, const std::string& target, std::uint32_t id,
                                        const DriverTimings& timings) {
  const auto queued = TRY(first_deliverable(state, target));
  if (!queued.message) return queued.wait;
  const ComposerMessage& head = *queued.message;
  auto& registry = *state.chat_sessions;
  // Read afresh rather than taken from the list in chat_step, which may be out of date once
  // earlier sessions have been handled.
  const auto info = TRY(agent_streams::chat_session_launch_spec(registry, id));
  const std::int64_t now = base::now_ms_clamped();

  // The interrupt is requested once per message, but the note is returned on each pass while the
  // session still works, so the message stays unclaimed until the turn ends. A failed request is
  // forgotten so that a later pass can try again.
  if (head.interrupt && info.running && info.state == ChatSessionState::Working) {
    if (first_interrupt(state, head.id, now)) {
      if (auto stopped = interrupt_chat_session(registry, id); !stopped) {
        forget_interrupt(state, head.id);
        return std::unexpected(stopped.error());
      }
    }
    return set_note("interrupting the current work");
  }
  if (auto note = chat_hold_note(info)) return set_note(std::move(*note));
  if (auto note = retry_note(head, now, timings.retry_pause_ms)) return set_note(std::move(*note));

  const auto claimed = TRY(composer_claim_head(*state.db->lock(), head.id, id, info.agent_id));
  // Nothing was claimed, so nothing may be sent; the empty result leaves the note alone and
  // reports no change.
  if (!claimed) return TargetResult{};
  // The session writes one whole line or nothing, so a refused send left nothing behind and may be
  // tried again.
  PasteOutcome outcome{PasteOutcome::Kind::Entered, {}};
  if (auto sent = agent_streams::chat_session_send(registry, id, claimed->text, {}); !sent) {
    outcome = {PasteOutcome::Kind::Refused, app_error_message(sent.error())};
  }
  return record_outcome(state, *claimed, outcome);
}

}  // namespace

std::vector<std::string> chat_step(AppState& state, const DriverTimings& timings) {
  std::vector<std::string> changed;
  if (!state.chat_sessions) return changed;
  for (const auto& info : agent_streams::chat_session_infos(*state.chat_sessions)) {
    const std::string target = chat_target(info.id);
    auto handled = handle_chat_target(state, target, info.id, timings);
    // An error becomes this target's note and the loop goes on, so one failing session does not
    // hold up the others.
    if (!handled) {
      composer_set_note(state.composer, target, app_error_message(handled.error()));
      continue;
    }
    if (handled->note) composer_set_note(state.composer, target, *handled->note);
    if (handled->changed) changed.push_back(target);
  }
  return changed;
}

}  // namespace zolt::composer
