/*
 * Keeps two in-memory maps keyed by target, terminal bindings and hold notes, each guarded by its
 * own lock. Binding a terminal that other targets hold also moves their queued messages in the
 * database. composer_bind takes the bindings lock first, and the database and notes locks inside
 * it, so code that needs several must keep that order.
 */
#include "composer/bindings.h"

#include <vector>

#include "core/app_state.h"
#include "composer/queue_store.h"

namespace zolt::composer {

namespace {

// Moves one other target's waiting messages and pause to `target`.
Result<void> take_over(store::Database& db, std::string_view other, std::string_view target) {
  auto connection = db.lock();
  const bool paused = TRY(composer_is_paused(*connection, other));
  TRY(composer_move_pending_target(*connection, other, target));
  // Pause is only ever added: when the other target was not paused, a pause already on this target
  // stays.
  if (paused) TRY(composer_set_paused(*connection, target, true));
  return {};
}

}  // namespace

std::optional<std::uint32_t> bound_session(ComposerState& composer, std::string_view target) {
  std::lock_guard lock(composer.bindings_lock);
  const auto found = composer.bindings.find(target);
  if (found == composer.bindings.end()) return std::nullopt;
  return found->second;
}

ComposerState& composer_state_of(AppState& state) {
  return state.composer;
}

void composer_set_note(ComposerState& composer, std::string_view target, std::optional<std::string_view> note) {
  std::lock_guard lock(composer.holds_lock);
  if (!note) {
    if (const auto found = composer.holds.find(target); found != composer.holds.end()) composer.holds.erase(found);
    return;
  }
  composer.holds.insert_or_assign(std::string(target), std::string(*note));
}

std::optional<std::string> composer_note_of(ComposerState& composer, std::string_view target) {
  std::lock_guard lock(composer.holds_lock);
  const auto found = composer.holds.find(target);
  if (found == composer.holds.end()) return std::nullopt;
  return found->second;
}

Result<void> composer_bind(ComposerState& composer, store::Database& db, std::string_view target,
                           std::optional<std::uint32_t> session) {
  TRY(validate_composer_target(target));
  // Held across the database work, so the driver copies the bindings either before or after, never half way.
  std::lock_guard lock(composer.bindings_lock);
  if (!session) {
    if (const auto found = composer.bindings.find(target); found != composer.bindings.end()) {
      composer.bindings.erase(found);
    }
  } else {
    // Names are copied out first because erasing from the map inside the loop over it would
    // invalidate the iterator. If terminal 7 is bound to A and now goes to B, A is collected here;
    // binding B to 7 again collects nothing.
    std::vector<std::string> others;
    for (const auto& [other, id] : composer.bindings) {
      if (id == *session && other != target) others.push_back(other);
    }
    for (const auto& other : others) {
      composer.bindings.erase(other);
      TRY(take_over(db, other, target));
    }
    // Reached only after every take-over succeeded; it also replaces a different terminal the
    // target had before.
    composer.bindings.insert_or_assign(std::string(target), *session);
  }
  composer_set_note(composer, target, std::nullopt);
  return {};
}

}  // namespace zolt::composer
