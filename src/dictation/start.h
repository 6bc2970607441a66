// Dictation's part of start-up and exit: the engine with its threads, the log and its start line,
// the host; and cancelling at exit.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zolt {
struct AppState;
}

namespace zolt::dictation {

// Creates the engine with the microphone thread (and the test recording ZOLT_DICTATION_WAV when set)
// into the state, fixes the log path "<data>/voice/dictation.log", writes the start line and attaches
// the host. Never fails.
void start_dictation(const std::shared_ptr<AppState>& state, const std::string& version);

// The start line: "start: ZOLTMIRVA {version}, key {set|NOT set}, microphone {…}, language {…}".
std::string dictation_start_line(const std::string& version, bool has_key, const std::optional<std::string>& microphone,
                                 const std::optional<std::string>& language);

// Cancels dictation at exit.
void stop_dictation(AppState& state);

}  // namespace zolt::dictation
