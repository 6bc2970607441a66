// Turning a file's bytes into searchable text with the program's one set of text rules: a
// byte-order mark picks UTF-8 or UTF-16, otherwise a zero byte in the first 8000 bytes means
// binary, and the rest must be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zolt::search::detail {

enum class DecodeOutcome { Text, Binary, Invalid };

// The same rules as the workspace's text reading, without copying UTF-8: on Text, `text` views
// `bytes` (UTF-8, mark left out) or `scratch` (converted from UTF-16).
DecodeOutcome decode_for_search(std::string_view bytes, std::string& scratch, std::string_view& text);

}  // namespace zolt::search::detail
