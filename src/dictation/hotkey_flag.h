// Whether the global hotkey listener is watching the keys of the display (set once it is).
#pragma once

namespace zolt::dictation {

bool hotkey_available();
void set_hotkey_available();

}  // namespace zolt::dictation
