/*
 * Gathers one take's configuration from stores and the environment, preferring a usable value and
 * falling back to a default or to none. dictation_config() copies the user settings out under the
 * database lock, reads the key, and hands both to dictation_config_from(), which fills every
 * field. The helpers share one policy: a value of the wrong type or shape counts as unset instead
 * of raising an error, so a damaged setting cannot stop a take.
 */
#include "dictation/dictation_settings.h"

#include <cstdlib>

#include "base/code_points.h"
#include "base/unicode.h"
#include "dictation/dictionary.h"
#include "dictation/vexmur_import.h"
#include "store/database.h"
#include "store/secrets.h"
#include "store/settings.h"

namespace zolt::dictation {

namespace {

// The hosted transcription service used when ZOLT_STT_URL names none.
constexpr std::string_view kBuiltinEndpoint = "https://api.groq.com/openai/v1/audio/transcriptions";

bool is_blank(std::string_view text) {
  return base::trim_unicode_white_space(text).empty();
}

}  // namespace

std::string builtin_stt_endpoint() {
  return std::string(kBuiltinEndpoint);
}

std::string stt_endpoint() {
  const char* value = std::getenv("ZOLT_STT_URL");
  if (value && base::is_valid_utf8(value) && !is_blank(value)) return value;
  return builtin_stt_endpoint();
}

std::optional<std::string> stt_key_get() {
  const auto stored = store::secret_get(kSpeechKeyCredential);
  // Two layers are checked: the lookup itself may have failed, or it may have succeeded without
  // finding a key. Both read as "no key".
  if (!stored || !*stored) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_white_space(**stored);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> settings_string(const std::map<std::string, Json>& settings, std::string_view key) {
  const auto found = settings.find(std::string(key));
  if (found == settings.end() || !found->second.is_string()) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_white_space(found->second.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Lower-casing comes before the checks, so " EN " becomes "en" and is accepted, while "en-US" is
// five bytes long and gives none.
std::optional<std::string> language_from_setting(const std::map<std::string, Json>& settings) {
  auto language = settings_string(settings, "voice.dictation.language");
  if (!language) return std::nullopt;
  for (char& c : *language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (language->size() < 2 || language->size() > 3) return std::nullopt;
  // The size test counts bytes, so a single two-byte character such as "é" gets past it and is
  // rejected here.
  for (const char c : *language) {
    if (c < 'a' || c > 'z') return std::nullopt;
  }
  return language;
}

bool switch_setting(const std::map<std::string, Json>& settings, std::string_view key) {
  const auto found = settings.find(std::string(key));
  // There is no conversion from other types: the string "false" or the number 0 is not a boolean
  // and therefore reads as true.
  if (found == settings.end() || !found->second.is_boolean()) return true;
  return found->second.get<bool>();
}

DictationConfig dictation_config_from(const std::map<std::string, Json>& settings, std::optional<std::string> key,
                                      const std::string& data_dir) {
  DictationConfig config;
  config.key = std::move(key);
  config.url = stt_endpoint();
  config.language = language_from_setting(settings);
  config.clean_fillers = switch_setting(settings, "voice.dictation.cleanFillers");
  config.punctuate = switch_setting(settings, "voice.dictation.punctuate");
  config.duck_audio = switch_setting(settings, "voice.dictation.duckAudio");
  config.microphone = settings_string(settings, "voice.dictation.microphone");
  if (!config.microphone) config.microphone = vexmur_setting("mic_device_name");
  config.vocabulary = builtin_vocabulary();
  // The user's rows go in after the built-in ones, so the user wins on an equal heard form: a file
  // row "wispr flow" replaces the built-in spelling, and other rows are added.
  for (auto& [heard, written] : dictionary_read(dictionary_path(data_dir))) config.vocabulary[heard] = std::move(written);
  return config;
}

DictationConfig dictation_config(store::Database& db, const std::string& data_dir) {
  std::map<std::string, Json> settings;
  {
    // The inner scope ends the lock before the credential store and the dictionary file are read,
    // so slow reads there do not hold up other users of the database.
    auto connection = db.lock();
    auto loaded = store::settings_load(*connection, "user");
    if (loaded) settings = std::move(*loaded);
  }
  return dictation_config_from(settings, stt_key_get(), data_dir);
}

}  // namespace zolt::dictation
