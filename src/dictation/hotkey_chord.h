// The global dictation chord: which keys count, the shared chord state and the matcher that turns one
// key event into "pressed", "let go" or nothing. Pure apart from the one process-wide state.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "store/hotkey_choice.h"

namespace zolt::dictation {

// Key codes and families (the numbers of the Windows virtual keys, which the log and settings share).
inline constexpr int kFamilyShift = 16;
inline constexpr int kFamilyControl = 17;
inline constexpr int kFamilySuper = 91;
inline constexpr int kFamilySpace = 32;

// The code of an X keysym that takes part in chords (Shift, Control, Super, Space), else nothing.
std::optional<int> chord_key_code(unsigned long keysym);
// The family of a code: 160/161 Shift, 162/163 Control, 91/92 Super, 32 Space.
int chord_key_family(int code);

struct ChordState {
  int latched = 0;         // family that completed a Ctrl+Shift+Win chord, held until its release
  bool pressed = false;    // the chord counts as pressed (a take was started by it)
  bool suppressed = false;  // the chord must become incomplete before it can count again
};

struct KeyEvent {
  int code = 0;
  bool press = true;
};

// Applies one event (already added to or removed from `held`) to `state` under chord `chord`; true
// for a press, false for a let-go, nothing when the chord did not change.
std::optional<bool> chord_match(ChordState& state, const std::set<int>& held, KeyEvent event,
                                store::HotkeyChord chord);

// The process-wide chord state and its lock.
std::mutex& chord_state_lock();
ChordState& chord_state();

// Called when a listening take leaves its slot for any reason: a chord still held must be released
// before it can start another take.
void chord_take_ended();

// "Off", "CtrlWin", "CtrlShiftSpace" or "CtrlShiftWin" (as the dictation log names them).
const char* chord_variant_name(store::HotkeyChord chord);

}  // namespace zolt::dictation
