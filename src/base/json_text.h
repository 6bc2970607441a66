// A JSON value already written out as text, and the small writer that makes one. A command whose
// answer is large (a listing of 100,000 entries) writes it straight from its records: building the
// document first and writing it after costs several times the writing alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::base {

struct JsonText {
  std::string text;
};

// Appends `value` as a JSON string, escaped as the document's own writer does (quote, backslash,
// the short escapes, other control characters as \u00xx; everything else as it is). `value` must
// be valid UTF-8.
void append_json_string(std::string& out, std::string_view value);

// The same for text that may not be valid UTF-8: false, with `out` as it was, when it is not.
bool append_json_string_if_valid(std::string& out, std::string_view value);

// Appends `value` written out compactly, byte for byte as `value.dump(-1, ' ', false,
// Json::error_handler_t::replace)` writes it, with its strings escaped in one pass straight into
// `out`. The document's own writer goes character by character through a decoder and into a
// buffer of its own; a terminal's output of 64 KiB a batch spent half its forwarding time there.
void append_json(std::string& out, const Json& value);

inline void append_json_uint(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

}  // namespace zolt::base
