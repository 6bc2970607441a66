// What a regular expression's text tells in advance: a literal every match contains, and whether
// it can be looked for in a whole file rather than line by line.
#pragma once

#include <string>
#include <string_view>

namespace zolt::search::detail {

struct RegexShape {
  std::string required_literal;  // empty when none could be proven
  bool whole_text_safe = false;
  bool uses_dollar = false;
};

// Conservative: anything not understood gives no literal and no whole-text search.
RegexShape analyse_regex(std::string_view pattern);

}  // namespace zolt::search::detail
