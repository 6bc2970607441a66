/*
 * Holds the current hotkey chord in one atomic byte and translates chords to and from their
 * settings text, with Ctrl+Shift+Win as the fallback.
 */
#include "store/hotkey_choice.h"

#include <atomic>

namespace zolt::store {

namespace {
// Written with one store and read by the hotkey thread on each key event; no lock is needed.
std::atomic<std::uint8_t> g_choice{static_cast<std::uint8_t>(HotkeyChord::CtrlShiftWin)};
}  // namespace

HotkeyChord hotkey_choice() {
  // Relaxed order is enough because the byte stands alone and announces no other data.
  const std::uint8_t value = g_choice.load(std::memory_order_relaxed);
  // The bound is the highest enumerator, so a chord numbered 4 would read as the default until it
  // is raised.
  return value > 3 ? HotkeyChord::CtrlShiftWin : static_cast<HotkeyChord>(value);
}

void set_hotkey_choice(HotkeyChord chord) {
  g_choice.store(static_cast<std::uint8_t>(chord), std::memory_order_relaxed);
}

HotkeyChord hotkey_chord_from_setting(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return HotkeyChord::CtrlShiftWin;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "off") return HotkeyChord::Off;
  if (text == "ctrl+win") return HotkeyChord::CtrlWin;
  if (text == "ctrl+shift+space") return HotkeyChord::CtrlShiftSpace;
  return HotkeyChord::CtrlShiftWin;
}

std::string_view hotkey_chord_name(HotkeyChord chord) {
  switch (chord) {
    case HotkeyChord::Off:
      return "off";
    case HotkeyChord::CtrlWin:
      return "ctrl+win";
    case HotkeyChord::CtrlShiftSpace:
      return "ctrl+shift+space";
    case HotkeyChord::CtrlShiftWin:
      // Leaves the switch so that the final return also covers values outside the enum.
      break;
  }
  return "ctrl+shift+win";
}

}  // namespace zolt::store
