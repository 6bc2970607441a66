// The dictation vocabulary: the built-in spellings and the user's dictionary file.
#pragma once

#include <optional>
#include <string>

#include "dictation/types.h"

namespace zolt::dictation {

// "<data>/voice/dictionary.json".
std::string dictionary_path(const std::string& data_dir);

// The built-in heard -> written pairs every take's vocabulary starts from.
Vocabulary builtin_vocabulary();

// The file's entries (both sides trimmed; blank or non-string entries left out; a byte-order mark
// skipped), or nothing when it is missing, unreadable or not a JSON object.
std::optional<Vocabulary> dictionary_read(const std::string& path);

}  // namespace zolt::dictation
