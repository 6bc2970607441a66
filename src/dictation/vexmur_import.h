// Reading the sibling dictation application Vexmur (its key, its microphone, its dictionary) and the
// import of its key and words. Vexmur's files are only ever read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zolt::dictation {

// The credential the speech-to-text key is kept under.
inline constexpr std::string_view kSpeechKeyCredential = "voice/groq-api-key";

// ZOLT_VEXMUR_DIR when not empty; else LOCALAPPDATA joined with "Vexmur" when not empty; else nothing.
std::optional<std::string> vexmur_dir();

// A member of Vexmur's settings.json ("groq_api_key", "mic_device_name"), trimmed; nothing when the
// folder, the file, the member or a non-blank string value is missing.
std::optional<std::string> vexmur_setting(std::string_view name);

struct VexmurImport {
  bool key = false;   // a key was found and stored
  long long words = 0;  // entries added to the program's dictionary
};
Json vexmur_import_json(const VexmurImport& result);

using SecretSetter = std::function<Result<void>(std::string_view name, std::string_view value)>;

// Stores Vexmur's key with `store_secret` and adds Vexmur's dictionary entries that the program's file
// (`own_dictionary`) lacks; the program's own entries always win. A program dictionary that exists but
// cannot be read as an object is left as it is and the import fails, so the user's words are not lost.
Result<VexmurImport> import_vexmur(const std::string& own_dictionary, const SecretSetter& store_secret);

}  // namespace zolt::dictation
