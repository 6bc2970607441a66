/*
 * Brings dictation up at start-up and cancels it at exit. start_dictation sets the log path before
 * it creates the engine, reads the settings through the host for the start line and attaches that
 * host last. The engine is kept in the shared state, where the stored stop callback and
 * stop_dictation both end a take through the same take_cancel call.
 */
#include "dictation/start.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/app_state.h"
#include "dictation/app_host.h"
#include "dictation/capture.h"
#include "dictation/dictation_log.h"
#include "dictation/ducking.h"
#include "dictation/engine.h"

namespace zolt::dictation {

std::string dictation_start_line(const std::string& version, bool has_key, const std::optional<std::string>& microphone,
                                 const std::optional<std::string>& language) {
  return fmt::format("start: ZOLTMIRVA {}, key {}, microphone {}, language {}", version, has_key ? "set" : "NOT set",
                     microphone ? "\"" + *microphone + "\"" : std::string("Windows' default"),
                     language.value_or("auto"));
}

void start_dictation(const std::shared_ptr<AppState>& state, const std::string& version) {
  const std::string voice = state->data_dir + "/voice";
  // A folder that cannot be made does not stop the start: this overload reports through the error
  // code instead of throwing.
  std::error_code ignored;
  std::filesystem::create_directories(voice, ignored);
  set_dictation_log_path(voice + "/dictation.log");

  // The microphone and ducking threads run whatever the settings say; the test recording stands in
  // for the microphone when it is named.
  std::optional<std::string> wav;
  if (const char* path = std::getenv("ZOLT_DICTATION_WAV"); path && *path) wav = std::string(path);
  // An engine already in the state is kept, so a second call starts no second pair of threads.
  if (!state->dictation) state->dictation = DictationEngine::create(mic_thread_start(std::move(wav)), duck_thread_start());

  auto host = make_app_dictation_host(state);
  // Read before the host is moved into the engine below.
  const DictationConfig config = host->dictation_config();
  dictation_log(dictation_start_line(version, config.key.has_value(), config.microphone, config.language));
  (void)state->dictation->attach_host(std::move(host));
  // Captures the engine rather than the state, because a state holding a callback that owns it
  // would never be freed.
  state->stop_dictation = [engine = state->dictation] { (void)engine->take_cancel(); };
}

void stop_dictation(AppState& state) {
  if (state.dictation) (void)state.dictation->take_cancel();
}

}  // namespace zolt::dictation
