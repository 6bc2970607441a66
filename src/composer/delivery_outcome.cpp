/*
 * Turns the result of one delivery attempt into a queue state and a note, and keeps the marks that
 * limit Esc and draft clearing to once per message. A pass asks first_deliverable for the head,
 * may be held by retry_note, and after the claim ends in record_outcome. The marks share
 * interrupted_lock; they outlive a release, so a retried message does not interrupt again, and go
 * once the message is sent or failed.
 */
#include "composer/delivery_outcome.h"

#include <mutex>
#include <utility>

#include "composer/delivery.h"
#include "composer/driver.h"
#include "store/database.h"

namespace zolt::composer {

TargetResult set_note(std::string text) {
  return {std::optional<std::string>(std::move(text)), false};
}

// The typed empty optional matters: it fills the outer optional and so clears the note, while a
// bare nullopt would leave the outer one empty and mean no change.
TargetResult clear_note(bool changed) {
  return {std::optional<std::string>(), changed};
}

Result<QueueHead> first_deliverable(AppState& state, const std::string& target) {
  bool paused = false;
  std::vector<ComposerMessage> pending;
  {
    auto connection = state.db->lock();
    paused = TRY(composer_is_paused(*connection, target));
    pending = TRY(composer_pending_list(*connection, target));
  }
  // Tested before the pause, so a paused target with nothing queued shows no note.
  if (pending.empty()) return QueueHead{std::nullopt, clear_note()};
  if (paused) return QueueHead{std::nullopt, set_note("queue paused")};
  return QueueHead{std::move(pending.front()), TargetResult{}};
}

bool first_interrupt(AppState& state, std::int64_t id, std::int64_t now) {
  std::lock_guard lock(state.composer.interrupted_lock);
  // emplace leaves an existing entry alone, so a later call keeps the first time and answers
  // false.
  return state.composer.interrupted.emplace(id, now).second;
}

void forget_interrupt(AppState& state, std::int64_t id) {
  std::lock_guard lock(state.composer.interrupted_lock);
  state.composer.interrupted.erase(id);
  state.composer.drafts_cleared.erase(id);
}

bool first_draft_clear(AppState& state, std::int64_t id) {
  std::lock_guard lock(state.composer.interrupted_lock);
  if (!state.composer.interrupted.contains(id)) return false;
  return state.composer.drafts_cleared.insert(id).second;
}

std::optional<std::string> retry_note(const ComposerMessage& head, std::int64_t now, std::int64_t retry_pause_ms) {
  if (head.attempts == 0 || !head.last_attempt_ms || now >= *head.last_attempt_ms + retry_pause_ms) return std::nullopt;
  const std::int64_t left = *head.last_attempt_ms + retry_pause_ms - now;
  // Rounded up, so the note cannot say 0 s: with a pause of 3000 ms and a claim 1200 ms ago, 1800
  // ms are left and it says 2 s.
  const std::int64_t seconds = left / 1000 + (left % 1000 ? 1 : 0);
  return "trying again in " + std::to_string(seconds) + " s: " + head.last_error.value_or("the last attempt failed");
}

Result<TargetResult> record_outcome(AppState& state, const ComposerMessage& claimed, const PasteOutcome& outcome) {
  if (outcome.kind == PasteOutcome::Kind::Entered) {
    TRY(record_typed(*state.db, claimed.id));
    forget_interrupt(state, claimed.id);
    return clear_note(true);
  }
  // Taken after the Entered branch, because record_typed locks the database itself for each try.
  auto connection = state.db->lock();
  if (outcome.kind == PasteOutcome::Kind::Failed) {
    TRY(composer_mark_failed(*connection, claimed.id, outcome.message));
    forget_interrupt(state, claimed.id);
    return TargetResult{"a message failed: " + outcome.message, true};
  }
  const auto current = TRY(composer_message_get(*connection, claimed.id));
  if (current.state != kDelivering) {
    return std::unexpected(
        AppError::conflict("message " + std::to_string(current.id) + " is " + current.state + ", not being delivered"));
  }
  // The claim has already counted this attempt, so with kMaxAttempts at 3 the third claim that
  // ends untyped gives up.
  if (current.attempts >= kMaxAttempts) {
    TRY(composer_mark_failed(*connection, claimed.id,
                             outcome.message + " (gave up after " + std::to_string(current.attempts) + " attempts)"));
    forget_interrupt(state, claimed.id);
    return TargetResult{"a message failed: " + outcome.message, true};
  }
  TRY(composer_release(*connection, claimed.id, outcome.message));
  return TargetResult{"not typed, trying again: " + outcome.message, true};
}

}  // namespace zolt::composer
