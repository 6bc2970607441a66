// The dictation commands: status, start, stop, chord, toggle, cancel, the microphone list and the API key
// (the dictionary and the import are in dictation_extras.cpp).
#include <optional>
#include <string>
#include <vector>

#include "base/code_points.h"
#include "base/unicode.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "dictation/chord_change.h"
#include "dictation/dictation_settings.h"
#include "dictation/dictionary.h"
#include "dictation/hotkey_listener.h"
#include "dictation/engine.h"
#include "dictation/microphones.h"
#include "dictation/status.h"
#include "dictation/vexmur_import.h"
#include "store/hotkey_choice.h"
#include "store/secrets.h"

namespace zolt::commands {

namespace {

using dictation::DictationEngine;
using dictation::TakeTrigger;

// Puts the dictation engine behind commands. Handlers that control a take first fetch the engine
// through this helper, which turns a missing engine into an error, and then pass on what the
// engine answers. The status, the microphone list and the key need no engine, so they also work in
// a program that runs without one.
Result<DictationEngine*> engine_of(AppState& state) {
  if (!state.dictation) return std::unexpected(AppError::internal("dictation is not running in this program"));
  // The state keeps ownership; the handlers use this pointer only for the length of one call.
  return state.dictation.get();
}

Result<Json> dictation_info(AppState& state) {
  dictation::DictationStatus status;
  // Without an engine these three fields keep their defaults and the rest of the status is still
  // filled in.
  if (state.dictation) {
    status.listening = state.dictation->listening();
    status.working = state.dictation->transcribing();
    status.take = state.dictation->take_counter();
  }
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
  status.dictionary = base::lossy_utf8(dictation::dictionary_path(state.data_dir));
  // Only whether a key exists is reported, not the key itself.
  status.has_key = dictation::stt_key_get().has_value();
  status.vexmur_has_key = dictation::vexmur_setting("groq_api_key").has_value();
  status.vexmur_running = dictation::vexmur_running();
  status.hotkey = std::string(store::hotkey_chord_name(store::hotkey_choice()));
  status.hotkey_available = dictation::hotkey_available();
  return dictation::dictation_status_json(status);
}

// How the start went comes back as a word; the error result is left for a missing engine.
Result<std::string> dictation_start(AppState& state) {
  DictationEngine* engine = TRY(engine_of(state));
  return std::string(dictation::start_result_word(engine->take_start(TakeTrigger::Button)));
}

Result<bool> dictation_stop(AppState& state) {
  DictationEngine* engine = TRY(engine_of(state));
  return engine->take_stop();
}

Result<void> dictation_chord(AppState& state, bool down) {
  DictationEngine* engine = TRY(engine_of(state));
  dictation::chord_change(*engine, down);
  return {};
}

Result<std::string> dictation_toggle(AppState& state) {
  DictationEngine* engine = TRY(engine_of(state));
  // Both parts must hold. When take_stop answers false, the call goes on to start a take, just as
  // if nothing had been listening.
  if (engine->listening() && engine->take_stop()) return std::string("stopped");
  return std::string(dictation::start_result_word(engine->take_start(TakeTrigger::Button)));
}

Result<bool> dictation_cancel(AppState& state) {
  DictationEngine* engine = TRY(engine_of(state));
  return engine->take_cancel();
}

Json dictation_microphones() {
  Json names = Json::array();
  for (const auto& name : dictation::list_microphones()) names.push_back(base::lossy_utf8(name));
  return names;
}

// Walks code points, not bytes, so white space outside ASCII, such as the no-break space U+00A0,
// is found too.
bool has_white_space(std::string_view text) {
  for (const auto& c : base::code_points(text)) {
    if (base::is_unicode_white_space(c.value)) return true;
  }
  return false;
}

Result<void> dictation_set_key(std::optional<std::string> key) {
  // A view into key, which lives until the function returns. A missing key becomes an empty view
  // and so takes the same path as a blank one.
  const std::string_view trimmed = key ? base::trim_unicode_white_space(*key) : std::string_view();
  // Nothing left after trimming means delete: "  " removes the stored key, while " abc " is stored
  // as "abc".
  if (trimmed.empty()) return store::secret_delete(dictation::kSpeechKeyCredential);
  // The ends are already trimmed, so white space found here lies inside the key, as in "ab c".
  if (has_white_space(trimmed)) return std::unexpected(AppError::invalid_input("an API key has no spaces"));
  return store::secret_set(dictation::kSpeechKeyCredential, trimmed);
}

}  // namespace

// The two commands that only read, dictation_info and dictation_microphones, are bound as Task;
// those that change something are bound as InHandler.
void register_dictation_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("dictation_cancel", CommandMode::InHandler, {}, &dictation_cancel));
  table.add(bind_command("dictation_chord", CommandMode::InHandler, {"down"}, &dictation_chord));
  table.add(bind_command("dictation_info", CommandMode::Task, {}, &dictation_info));
  table.add(bind_command("dictation_microphones", CommandMode::Task, {}, &dictation_microphones));
  table.add(bind_command("dictation_set_key", CommandMode::InHandler, {"key"}, &dictation_set_key));
  table.add(bind_command("dictation_start", CommandMode::InHandler, {}, &dictation_start));
  table.add(bind_command("dictation_stop", CommandMode::InHandler, {}, &dictation_stop));
  table.add(bind_command("dictation_toggle", CommandMode::InHandler, {}, &dictation_toggle));
}

}  // namespace zolt::commands
