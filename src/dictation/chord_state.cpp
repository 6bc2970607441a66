/*
 * Keeps the chord state and its mutex as function-local statics. chord_state() does not lock, so
 * callers take chord_state_lock() first, as chord_take_over() does.
 */
#include "dictation/chord_state.h"

namespace zolt::dictation {

std::mutex& chord_state_lock() {
  static std::mutex lock;
  return lock;
}

ChordState& chord_state() {
  static ChordState state;
  return state;
}

void chord_take_over() {
  std::lock_guard lock(chord_state_lock());
  ChordState& state = chord_state();
  if (!state.pressed) return;
  state.pressed = false;
  state.suppressed = true;
}

}  // namespace zolt::dictation
