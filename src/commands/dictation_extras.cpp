// The dictionary, the import from Vexmur, speech output and the voice-command replies.
#include <cstdint>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "dictation/dictionary.h"
#include "dictation/speech_output.h"
#include "dictation/vexmur_import.h"
#include "dictation/voice_receiver.h"
#include "store/secrets.h"

namespace zolt::commands {

namespace {

Result<std::string> dictation_dictionary(AppState& state) {
  return dictation::ensure_dictionary_file(dictation::dictionary_path(state.data_dir));
}

Result<Json> dictation_import_vexmur(AppState& state) {
  const auto imported = TRY(dictation::import_vexmur(dictation::dictionary_path(state.data_dir), &store::secret_set));
  return dictation::vexmur_import_json(imported);
}

Json speech_available(AppState& state) { return state.speech && state.speech->available(); }

core::PlainResult<std::uint64_t> speech_say(AppState& state, std::string text) {
  if (!state.speech) return std::unexpected("no speech program is installed (espeak-ng or speech-dispatcher)");
  return state.speech->say(text);
}

Json speech_stop(AppState& state) { return state.speech && state.speech->kill(); }

// Answers whether the utterance was still waiting: the page runs a spoken command only when its
// answer reached the tool that sent it, never after the tool was already told "not handled".
Json voice_reply(AppState& state, std::uint64_t id, bool handled, std::optional<std::string> said) {
  return state.voice && state.voice->reply(id, dictation::VoiceReply{handled, std::move(said)});
}

Json voice_info(AppState& state) {
  std::lock_guard lock(state.voice_discovery_lock);
  if (!state.voice_discovery_path) return Json();
  return Json(base::lossy_utf8(*state.voice_discovery_path));
}

}  // namespace

void register_dictation_extras_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("dictation_dictionary", CommandMode::Task, {}, &dictation_dictionary));
  table.add(bind_command("dictation_import_vexmur", CommandMode::Task, {}, &dictation_import_vexmur));
  table.add(bind_command("speech_available", CommandMode::InHandler, {}, &speech_available));
  table.add(bind_command("speech_say", CommandMode::InHandler, {"text"}, &speech_say));
  table.add(bind_command("speech_stop", CommandMode::InHandler, {}, &speech_stop));
  table.add(bind_command("voice_info", CommandMode::InHandler, {}, &voice_info));
  table.add(bind_command("voice_reply", CommandMode::InHandler, {"id", "handled", "said"}, &voice_reply));
}

}  // namespace zolt::commands
