// A JSON value already written out as text, and the small writer that makes one. A command whose
// answer is large (a listing of 100,000 entries) writes it straight from its records: building the
// document first and writing it after costs several times the writing alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::base {

struct JsonText {
  std::string text;
};

// Appends `value` as a JSON string, escaped as the document's own writer does (quote, backslash,
// the short escapes, other control characters as \u00xx; everything else as it is). `value` must
// be valid UTF-8.
void append_json_string(std::string& out, std::string_view value);

inline void append_json_uint(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

}  // namespace zolt::base
