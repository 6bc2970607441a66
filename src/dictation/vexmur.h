// What the program reads of the sibling dictation application Vexmur (read only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::dictation {

// The trimmed, non-blank string stored under `key` ("mic_device_name", "groq_api_key") in the sibling
// application's settings.json; nothing when the folder, the file or the value is missing.
std::optional<std::string> vexmur_setting(std::string_view key);

}  // namespace zolt::dictation
