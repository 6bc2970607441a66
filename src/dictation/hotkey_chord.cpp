/*
 * Turns the events of chord keys into "pressed" and "let go" answers. A keysym maps to a key code,
 * the code to a family that merges left and right keys, and chord_match() compares the families
 * now down with the chosen chord. What it remembers between events is one process-wide state
 * behind one lock: callers passing that state to chord_match() hold the lock themselves, while
 * chord_take_ended() takes it on its own.
 */
#include "dictation/hotkey_chord.h"

namespace zolt::dictation {

std::optional<int> chord_key_code(unsigned long keysym) {
  switch (keysym) {
    case 0xFFE1: return 160;  // Shift_L
    case 0xFFE2: return 161;  // Shift_R
    case 0xFFE3: return 162;  // Control_L
    case 0xFFE4: return 163;  // Control_R
    case 0xFFEB: return 91;   // Super_L
    case 0xFFEC: return 92;   // Super_R
    case 0x20: return 32;     // space
    default: return std::nullopt;
  }
}

int chord_key_family(int code) {
  switch (code) {
    case 160:
    case 161: return kFamilyShift;
    case 162:
    case 163: return kFamilyControl;
    case 91:
    case 92: return kFamilySuper;
    case 32: return kFamilySpace;
    default: return 0;
  }
}

std::optional<bool> chord_match(ChordState& state, const std::set<int>& held, KeyEvent event,
                                store::HotkeyChord chord) {
  const int family = chord_key_family(event.code);
  // While a family is latched, its further presses (a key repeat, or the other Control key) change
  // nothing and its release ends the chord. The test for 0 is needed because 0 means "none
  // latched" and is also the family of an unknown code.
  if (family == state.latched && family != 0) {
    if (event.press) return std::nullopt;
    state.latched = 0;
    state.suppressed = false;
    if (!state.pressed) return std::nullopt;
    state.pressed = false;
    return false;
  }
  // The event's own family is judged by the event alone: releasing 160 counts Shift as up even
  // while 161 is held. A latched family counts as down until its release.
  const auto down = [&](int wanted, std::initializer_list<int> codes) {
    if (family == wanted) return event.press;
    if (state.latched == wanted) return true;
    for (const int code : codes) {
      if (held.contains(code)) return true;
    }
    return false;
  };
  const bool control = down(kFamilyControl, {162, 163});
  const bool shift = down(kFamilyShift, {160, 161});
  const bool super = down(kFamilySuper, {91, 92});
  const bool space = down(kFamilySpace, {32});

  bool want = false;
  switch (chord) {
    case store::HotkeyChord::Off: want = false; break;
    case store::HotkeyChord::CtrlWin: want = control && super; break;
    case store::HotkeyChord::CtrlShiftSpace: want = control && shift && space; break;
    case store::HotkeyChord::CtrlShiftWin: want = control && shift && super; break;
  }
  // If a take ends while Ctrl+Win is still down, `want` stays true and events are swallowed. The
  // first event that makes it false lifts the suppression, so the next full press counts again.
  if (state.suppressed) {
    state.suppressed = want;
    return std::nullopt;
  }
  if (want == state.pressed) return std::nullopt;
  if (want) {
    if (chord == store::HotkeyChord::CtrlShiftWin) {
      // Ctrl+Shift+Win counts only when Control or Super completes it: Shift pressed last is how many
      // other shortcuts begin, and a release never starts a take.
      if (!event.press || (family != kFamilyControl && family != kFamilySuper)) return std::nullopt;
      state.latched = family;
    }
    state.pressed = true;
    return true;
  }
  state.pressed = false;
  return false;
}

std::mutex& chord_state_lock() {
  static std::mutex lock;
  return lock;
}

ChordState& chord_state() {
  static ChordState state;
  return state;
}

void chord_take_ended() {
  std::lock_guard lock(chord_state_lock());
  ChordState& state = chord_state();
  if (!state.pressed) return;
  state.pressed = false;
  state.suppressed = true;
}

const char* chord_variant_name(store::HotkeyChord chord) {
  switch (chord) {
    case store::HotkeyChord::Off: return "Off";
    case store::HotkeyChord::CtrlWin: return "CtrlWin";
    case store::HotkeyChord::CtrlShiftSpace: return "CtrlShiftSpace";
    case store::HotkeyChord::CtrlShiftWin: return "CtrlShiftWin";
  }
  return "CtrlShiftWin";
}

}  // namespace zolt::dictation
