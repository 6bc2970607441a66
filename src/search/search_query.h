// The search request (`SearchQuery`) as the interface sends it, and the one routine that turns it
// into the compiled pattern every search and replace matches with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/regex.h"
#include "base/result.h"

namespace zolt::search {

struct SearchQuery {
  std::string pattern;
  bool is_regex = false;
  bool case_sensitive = false;
  bool whole_word = false;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::uint64_t max_results = 5000;

  // Reads the object form (by key) or the array form (fields in order, trailing ones optional).
  static std::expected<SearchQuery, std::string> from_json_value(const Json& value);
};

// The compiled pattern with what the searchers know about it in advance.
struct SearchPattern {
  base::Regex regex;
  // Text that every match contains (may be empty): lines without it are never handed to the engine.
  std::string required_literal;
  bool caseless = false;
  // The query is plain text matched case-sensitively without word boundaries: the literal alone
  // finds every match and the engine is not needed.
  bool pure_literal = false;
  // The query is plain text matched as a whole word: the literal finds every candidate and the
  // characters on either side of it decide, so the engine is not needed when the literal can be
  // found exactly.
  bool word_literal = false;
  // The engine may look for a first match in a whole file instead of line by line: nothing in the
  // pattern looks at the text around a line differently from a line on its own.
  bool whole_text_safe = false;
  // The pattern holds "$", which sees a carriage return before a line feed differently in a whole file.
  bool uses_dollar = false;
};

// Fails with InvalidInput "search pattern is empty" or "invalid regular expression: {}".
Result<SearchPattern> build_search_regex(const SearchQuery& query);

}  // namespace zolt::search
