// What one driver pass did for one target, and the bookkeeping after an attempt to deliver its first
// message: sent, tried again later, or given up. Shared by terminal and chat targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "composer/queue_store.h"
#include "composer/typing.h"
#include "core/app_state.h"

namespace zolt::composer {

// What handling one target came to: a note to show (none clears it), or no change to the note at all.
struct TargetResult {
  std::optional<std::optional<std::string>> note;
  bool changed = false;
};

TargetResult set_note(std::string text);
TargetResult clear_note(bool changed = false);

// The first pending message of a target, or what the pass shows instead: no note for an empty queue,
// "queue paused" for a paused one.
struct QueueHead {
  std::optional<ComposerMessage> message;
  TargetResult wait;
};
Result<QueueHead> first_deliverable(AppState& state, const std::string& target);

// Records the outcome of delivering the claimed message: sent, released for another attempt, or failed
// (at once when partly written, after kMaxAttempts claims otherwise).
Result<TargetResult> record_outcome(AppState& state, const ComposerMessage& claimed, const PasteOutcome& outcome);

// Whether message `id` has had its interrupt; marks it now when not. One interrupt per message.
bool first_interrupt(AppState& state, std::int64_t id, std::int64_t now);
void forget_interrupt(AppState& state, std::int64_t id);
// True once for a message whose Esc was pressed: the first time its agent's input line shows a draft.
bool first_draft_clear(AppState& state, std::int64_t id);

// The note while a failed message waits for its next attempt, or none when it may be tried now.
std::optional<std::string> retry_note(const ComposerMessage& head, std::int64_t now, std::int64_t retry_pause_ms);

}  // namespace zolt::composer
