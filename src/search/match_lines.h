// Finding the matches of a pattern in one text, line by line, with the positions the editor uses
// (UTF-16 code units) and a short preview around each match.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "search/detail/literal_finder.h"
#include "search/search_query.h"

namespace zolt::search {

struct SearchMatch {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t length = 0;
  std::string preview;
  std::uint32_t preview_start = 0;

  Json to_json() const;
};

// A pattern ready for matching on one thread: the compiled expression and its literal finder.
class LineMatcher {
 public:
  explicit LineMatcher(const SearchPattern& pattern);

  // Up to `limit` matches of `text` (valid UTF-8), in order. Fails only when the engine gave up on
  // the text (a pattern that would backtrack without end hits the match limit).
  Result<void> match_lines(std::string_view text, std::uint64_t limit, std::vector<SearchMatch>& out) const;

  // Each line's content (without its line feed and the carriage return before it) with its number,
  // for callers that want every line: calls `line(number, content)`.
 private:
  // Matches of one line's content; false when the output reached the limit.
  Result<bool> match_line(std::string_view content, std::uint32_t number, std::uint64_t limit,
                          std::vector<SearchMatch>& out) const;
  void add_match(std::string_view content, std::uint32_t number, std::size_t start, std::size_t end,
                 std::size_t& units_pos, std::size_t& units, std::vector<SearchMatch>& out) const;

  // A hit of a whole-word literal at `pos` of the line is a match when both its edges are boundaries.
  bool is_whole_word(std::string_view content, std::size_t pos) const;

  SearchPattern m_pattern;
  std::optional<detail::LiteralFinder> m_finder;
  // Whether the whole-word literal starts and ends with a word character.
  bool m_word_first = false;
  bool m_word_last = false;
};

// The same, building the matcher for one call.
Result<std::vector<SearchMatch>> match_lines(const SearchPattern& pattern, std::string_view text, std::uint64_t limit);

// The number of UTF-16 code units the valid UTF-8 text takes.
std::size_t utf16_units(std::string_view text);

}  // namespace zolt::search
