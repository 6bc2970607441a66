/*
 * Wires the dictation engine into the program at start-up and quiets it at exit. start_dictation
 * sets the log path before it writes the start line, then creates the engine, attaches the host
 * and starts the global hotkey, whose presses go to the engine. The host reads its settings from
 * AppState at each request and passes the engine's events on as platform events. The engine is
 * kept in AppState, where stop_dictation finds it.
 */
#include "core/dictation_start.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/child_environment.h"
#include "dictation/capture.h"
#include "dictation/chord_change.h"
#include "dictation/dictation_log.h"
#include "dictation/dictation_settings.h"
#include "dictation/ducking.h"
#include "dictation/engine.h"
#include "dictation/hotkey_listener.h"
#include "dictation/status.h"
#include "platform/events.h"
#include "store/database.h"
#include "store/hotkey_choice.h"
#include "store/settings.h"

#ifndef ZOLT_VERSION
// Stands in when the build defines no version.
#define ZOLT_VERSION "0.0.0"
#endif

namespace zolt::core {

namespace {

// How long the exit waits for the ducking thread to put the other programs' volumes back.
constexpr std::int64_t kRestoreWaitMs = 1500;

// The state owns the engine, and the engine is handed this host, so a strong pointer back to the
// state could keep all three alive for good.
class AppDictationHost : public dictation::DictationHost {
 public:
  explicit AppDictationHost(std::weak_ptr<AppState> state) : m_state(std::move(state)) {}

  dictation::DictationConfig dictation_config() override {
    // Locked anew for each call, which keeps the state alive while it is read. Without a state or
    // a database the config is built from empty settings and the key of stt_key_get(), with the
    // data directory left empty only when the state is gone.
    const auto state = m_state.lock();
    if (!state || !state->db) {
      return dictation::dictation_config_from({}, dictation::stt_key_get(), state ? state->data_dir : std::string());
    }
    return dictation::dictation_config(*state->db, state->data_dir);
  }

  void emit_dictation_event(const dictation::DictationEvent& event) override {
    platform::emit_event("dictation", dictation::dictation_event_json(event));
  }

  void emit_dictation_level(std::uint64_t take, float level) override {
    platform::emit_event("dictation-level", dictation::dictation_level_json(take, level));
  }

  bool vexmur_running() override { return dictation::vexmur_running(); }

 private:
  std::weak_ptr<AppState> m_state;
};

dictation::DuckOptions duck_options() {
  dictation::DuckOptions options;
  // The environment is worked out at each run of pactl, not once when the options are made.
  options.run_pactl = [](const std::vector<std::string>& arguments) {
    return dictation::run_pactl(arguments, child_environment());
  };
  return options;
}

// Carries the stored hotkey over to the hotkey choice. With no database, a failed load or no such
// setting, value stays empty and hotkey_chord_from_setting decides what that means.
void apply_hotkey_setting(AppState& state) {
  std::optional<Json> value;
  // The connection is locked only within this block, so the choice is set after the lock is gone.
  if (state.db) {
    auto connection = state.db->lock();
    if (auto loaded = store::settings_load(*connection, "user")) {
      const auto found = loaded->find("voice.dictation.hotkey");
      if (found != loaded->end()) value = found->second;
    }
  }
  store::set_hotkey_choice(store::hotkey_chord_from_setting(value));
}

}  // namespace

// Tells only whether a key is set, so the key itself stays out of the log. Version 1.2.0 with a
// key, microphone USB and no language gives: start: ZOLTMIRVA 1.2.0, key set, microphone "USB",
// language auto.
std::string dictation_start_line(const std::string& version, bool has_key, const std::optional<std::string>& microphone,
                                 const std::optional<std::string>& language) {
  return fmt::format("start: ZOLTMIRVA {}, key {}, microphone {}, language {}", version, has_key ? "set" : "NOT set",
                     microphone ? "\"" + *microphone + "\"" : std::string("Windows' default"),
                     language.value_or("auto"));
}

std::shared_ptr<dictation::DictationHost> make_app_dictation_host(const std::shared_ptr<AppState>& state) {
  return std::make_shared<AppDictationHost>(state);
}

void start_dictation(const std::shared_ptr<AppState>& state, const std::string& data_dir) {
  const std::string voice = data_dir + "/voice";
  std::error_code ignored;
  // A failure must not stop the start-up, so it goes into an error code that nobody reads instead
  // of an exception.
  std::filesystem::create_directories(voice, ignored);
  dictation::set_dictation_log_path(voice + "/dictation.log");

  auto host = make_app_dictation_host(state);
  // Read here because the host is moved into the engine further down.
  const dictation::DictationConfig config = host->dictation_config();
  dictation::dictation_log(
      dictation_start_line(ZOLT_VERSION, config.key.has_value(), config.microphone, config.language));

  // The microphone and ducking threads run whatever the settings say; the test recording stands in
  // for the microphone when it is named.
  std::optional<std::string> wav;
  // An empty variable counts as unset.
  if (const char* path = std::getenv("ZOLT_DICTATION_WAV"); path && *path) wav = std::string(path);
  // A second call keeps the engine that exists, and with it its threads and recording; only the
  // new host is attached.
  if (!state->dictation) {
    state->dictation = dictation::DictationEngine::create(dictation::mic_thread_start(std::move(wav)),
                                                          dictation::duck_thread_start(duck_options()));
  }
  (void)state->dictation->attach_host(std::move(host));

  // Set before the listener starts, so that the stored choice is in place when it comes up.
  apply_hotkey_setting(*state);
  // The closure shares ownership of the engine, so a late key press never reaches a destroyed one.
  dictation::start_hotkey(
      [engine = state->dictation](bool pressed) { dictation::chord_change(*engine, pressed); },
      [](std::string_view line) { dictation::dictation_log(line); });
}

void stop_dictation(AppState& state) {
  if (!state.dictation) return;
  (void)state.dictation->take_cancel();
  // The cancel comes first, so that volumes are put back after the take was told to end. An engine
  // without ducking has nothing to restore.
  if (const auto& ducking = state.dictation->ducking()) (void)ducking->restore_and_wait(kRestoreWaitMs);
}

}  // namespace zolt::core
