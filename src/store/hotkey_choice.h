// The chord of the global dictation hotkey: one byte of process state, switched live by the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace zolt::store {

enum class HotkeyChord : std::uint8_t { Off = 0, CtrlWin = 1, CtrlShiftSpace = 2, CtrlShiftWin = 3 };

// The current chord (Ctrl+Shift+Win until something sets it; a stored value above 3 reads as 3).
HotkeyChord hotkey_choice();
void set_hotkey_choice(HotkeyChord chord);

// The chord a stored "voice.dictation.hotkey" value selects: "off", "ctrl+win" and
// "ctrl+shift+space" exactly; anything else, and no value, the default Ctrl+Shift+Win.
HotkeyChord hotkey_chord_from_setting(const std::optional<Json>& value);

// "off", "ctrl+win", "ctrl+shift+space" or "ctrl+shift+win".
std::string_view hotkey_chord_name(HotkeyChord chord);

}  // namespace zolt::store
