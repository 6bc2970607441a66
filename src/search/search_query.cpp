/*
 * Turns a search request from JSON into a query, and a query into the compiled pattern with its
 * search hints. Both JSON forms go through the same index-based field reader, and the first field
 * that fails to convert ends the parse with its error. The pattern step escapes plain text, adds
 * word boundaries if asked, compiles the result, then records what is known about the matches in
 * advance.
 */
#include "search/search_query.h"

#include <array>

#include <fmt/format.h>

#include "base/json_convert.h"
#include "search/detail/required_literal.h"

namespace zolt::search {

namespace {

constexpr std::size_t kFieldCount = 7;

template <typename T>
std::expected<void, std::string> read_into(T& field, const Json& value) {
  auto converted = base::json_to<T>(value);
  if (!converted) return std::unexpected(std::move(converted).error());
  field = std::move(*converted);
  return {};
}

// `index` is the field's position in the array form and in `kKeys`, so the three orders must
// change together; the default case takes index 6.
std::expected<void, std::string> read_field(SearchQuery& query, std::size_t index, const Json& value) {
  switch (index) {
    case 0: return read_into(query.pattern, value);
    case 1: return read_into(query.is_regex, value);
    case 2: return read_into(query.case_sensitive, value);
    case 3: return read_into(query.whole_word, value);
    case 4: return read_into(query.include, value);
    case 5: return read_into(query.exclude, value);
    default: return read_into(query.max_results, value);
  }
}

constexpr std::array<std::string_view, kFieldCount> kKeys = {"pattern", "isRegex", "caseSensitive", "wholeWord",
                                                            "include", "exclude", "maxResults"};

// Escapes every ASCII character other than letters, digits and "_", so the text matches literally.
std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass through unescaped, since a backslash between them would split a
    // UTF-8 character. For example, "a.b" becomes "a\.b".
    const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::expected<SearchQuery, std::string> SearchQuery::from_json_value(const Json& value) {
  SearchQuery query;
  if (value.is_object()) {
    const auto pattern = value.find("pattern");
    // Only the pattern is required here; other absent keys keep their defaults and unknown keys
    // are ignored.
    if (pattern == value.end()) return std::unexpected(std::string("missing field `pattern`"));
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const auto found = value.find(kKeys[i]);
      if (found == value.end()) continue;
      if (auto read = read_field(query, i, *found); !read) return std::unexpected(std::move(read).error());
    }
    return query;
  }
  if (value.is_array()) {
    if (value.empty()) {
      return std::unexpected(std::string("invalid length 0, expected struct SearchQuery with 7 elements"));
    }
    if (value.size() > kFieldCount) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    // A short array leaves the later fields at their defaults: ["foo", true] sets the pattern and
    // `is_regex`, and `max_results` stays 5000.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(query, i, value[i]); !read) return std::unexpected(std::move(read).error());
    }
    return query;
  }
  return std::unexpected(base::invalid_type(value, "struct SearchQuery"));
}

Result<SearchPattern> build_search_regex(const SearchQuery& query) {
  if (query.pattern.empty()) return std::unexpected(AppError::invalid_input("search pattern is empty"));
  std::string source = query.is_regex ? query.pattern : escape_literal(query.pattern);
  // Without the group, "a|b" would become "\ba|b\b", tying each boundary to one alternative. It is
  // non-capturing so that the user's own group numbers do not shift.
  if (query.whole_word) source = "\\b(?:" + source + ")\\b";
  base::RegexOptions options;
  options.caseless = !query.case_sensitive;
  options.multiline = true;
  auto regex = base::Regex::compile(source, options);
  if (!regex) {
    std::string message = regex.error().text();
    if (message.starts_with("regex: ")) message.erase(0, 7);
    return std::unexpected(AppError::invalid_input(fmt::format("invalid regular expression: {}", message)));
  }
  SearchPattern pattern{std::move(*regex)};
  pattern.caseless = !query.case_sensitive;
  if (query.is_regex) {
    const auto shape = detail::analyse_regex(query.pattern);
    pattern.required_literal = shape.required_literal;
    pattern.whole_text_safe = shape.whole_text_safe;
    pattern.uses_dollar = shape.uses_dollar;
  } else {
    // The unescaped text is kept, because this is what appears in a matching line; `uses_dollar`
    // stays false since a typed "$" was escaped.
    pattern.required_literal = query.pattern;
    pattern.whole_text_safe = true;
    pattern.pure_literal = query.case_sensitive && !query.whole_word;
    pattern.word_literal = query.whole_word;
  }
  return pattern;
}

}  // namespace zolt::search
