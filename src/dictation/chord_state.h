// The state of the global dictation chord, shared by the hotkey listener and the engine.
#pragma once

#include <cstdint>
#include <mutex>

namespace zolt::dictation {

struct ChordState {
  std::int32_t latched = 0;  // family whose key completed the chord and counts as held until released
  bool pressed = false;      // the chord counts as pressed (a take was started by it)
  bool suppressed = false;   // the chord must become incomplete before it can count again
};

// The one chord state of the process and its lock.
std::mutex& chord_state_lock();
ChordState& chord_state();

// Called when a listening take is taken out of the engine: a chord still held must be let go before
// it can start another take, and its coming release reports nothing.
void chord_take_over();

}  // namespace zolt::dictation
