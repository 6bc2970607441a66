// Starting the voice-command receiver during set-up and publishing its discovery file.
#pragma once

#include <string>

#include "core/app_state.h"

namespace zolt::core {

// Starts the receiver, whose utterances go to the main window as "voice-utterance", and writes
// <data>/voice/<pid>.json; each failure is one line on standard error and start-up goes on.
void start_voice_receiver(AppState& state, const std::string& data_dir);

// Deletes the discovery file written at start, if any (at exit).
void remove_voice_discovery(AppState& state);

}  // namespace zolt::core
