// The settings of a take: endpoint, key, language, clean-up and ducking switches, microphone and
// vocabulary, gathered from the settings store, the credential store, the environment and the dictionary.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "dictation/types.h"

namespace zolt::store {
class Database;
}

namespace zolt::dictation {

// The built-in endpoint, used unless ZOLT_STT_URL names another.
std::string builtin_stt_endpoint();
// ZOLT_STT_URL when set, valid UTF-8 and not blank (used untrimmed); else the built-in endpoint.
std::string stt_endpoint();

// The stored key, trimmed; none when missing, blank or unreadable.
std::optional<std::string> stt_key_get();

// The trimmed text of a string setting; none when missing, not a string or blank.
std::optional<std::string> settings_string(const std::map<std::string, Json>& settings, std::string_view key);
// Two or three ASCII letters, lower-cased; none otherwise.
std::optional<std::string> language_from_setting(const std::map<std::string, Json>& settings);
// The boolean value of a setting, else true.
bool switch_setting(const std::map<std::string, Json>& settings, std::string_view key);

// The config from already loaded user settings, the key and the data directory (for the dictionary).
DictationConfig dictation_config_from(const std::map<std::string, Json>& settings, std::optional<std::string> key,
                                      const std::string& data_dir);

// The config for a new take; never fails (every problem falls back to a default).
DictationConfig dictation_config(store::Database& db, const std::string& data_dir);

}  // namespace zolt::dictation
