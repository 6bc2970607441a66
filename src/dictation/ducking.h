// The ducking thread, which turns other programs' playback down while a take listens.
#pragma once

#include "dictation/duck_command.h"

namespace zolt::dictation {

// Starts the thread "zolt-dictation-duck" and returns its sender at once; a missing sender drops
// every command.
DuckSender duck_thread_start();

}  // namespace zolt::dictation
