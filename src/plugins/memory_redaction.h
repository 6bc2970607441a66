// The secret patterns a memory note is cleaned of before it is stored, and the cleaning itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "base/result.h"
#include "plugins/memory_entry.h"

namespace zolt::plugins {

struct RedactionPattern {
  base::Regex regex;
  std::string label;
};

// The nine patterns in the order they are applied, compiled once on first use and shared by all threads.
const std::vector<RedactionPattern>& memory_redaction_patterns();

// Each pattern in turn replaces its matches by "[REDACTED: label]" (keeping a first capture group in
// front); a match whose replaced part already begins with "[REDACTED" is left alone, so cleaning a
// cleaned text changes nothing.
Result<CleanMemoryText> redact_memory_text(std::string_view text);

}  // namespace zolt::plugins
