// What pressing and letting go of the dictation chord does to the engine (push to talk).
#pragma once

#include "dictation/engine.h"

namespace zolt::dictation {

// Pressed: starts a take with the trigger "hotkey". Let go: stops the listening take when the hotkey
// started it; a take started by the button keeps listening.
void chord_change(DictationEngine& engine, bool down);

}  // namespace zolt::dictation
