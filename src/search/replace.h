// Search and replace over files the interface names: each file is read again, every match of the
// query on each line is replaced, and a problem with one file is reported for that file alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/regex.h"
#include "base/result.h"
#include "search/search_query.h"

namespace zolt::search {

struct ReplaceSummary {
  std::uint64_t files_changed = 0;
  std::uint64_t replacements = 0;
  std::vector<std::pair<std::string, std::string>> failed;  // (resolved path, error text)

  Json to_json() const;
};

struct ReplacedText {
  std::string text;
  std::uint64_t count = 0;
};

// The text with every non-empty match on each line replaced; line ends are kept exactly. With
// `expand_groups`, "$" references in the replacement are filled from the match's groups.
Result<ReplacedText> replace_in_text(const SearchPattern& pattern, std::string_view text, std::string_view replacement,
                                     bool expand_groups);

// Expands "$1", "$name", "${name}" and "$$" in `replacement` against one match's groups.
void expand_replacement(std::string_view replacement, const base::Regex& regex, std::string_view subject,
                        const base::RegexMatch& match, std::string& out);

// The whole request: every path is confined to `roots` first (the first bad one fails the request),
// then the pattern is built, then each file is replaced in turn. A file named twice is done once.
Result<ReplaceSummary> replace_in_files(const std::vector<std::string>& roots, const SearchQuery& query,
                                        std::string_view replacement, const std::vector<std::string>& paths);

}  // namespace zolt::search
