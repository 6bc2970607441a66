// Dictation's part of start-up and exit: the engine with its microphone and ducking threads, the
// dictation log and its start line, the host that gives takes their settings and sends their events,
// the hotkey choice and the global hotkey; and cancelling, restoring ducked audio at exit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "dictation/host.h"

namespace zolt::core {

// Never fails: every part that cannot start is logged and dictation goes on without it.
void start_dictation(const std::shared_ptr<AppState>& state, const std::string& data_dir);

// The start line: "start: ZOLTMIRVA {version}, key {set|NOT set}, microphone {…}, language {…}".
std::string dictation_start_line(const std::string& version, bool has_key, const std::optional<std::string>& microphone,
                                 const std::optional<std::string>& language);

// The host of the program: settings from the state, events to the main window. Holds the state weakly.
std::shared_ptr<dictation::DictationHost> make_app_dictation_host(const std::shared_ptr<AppState>& state);

// Cancels dictation and puts ducked audio back, waiting at most 1.5 s for that.
void stop_dictation(AppState& state);

}  // namespace zolt::core
