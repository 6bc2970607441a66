// Regular expressions on PCRE2 with UTF, Unicode properties and JIT, always with match limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::base {

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  bool dotall = false;
  bool literal = false;  // the pattern is plain text
  // Limits that stop a pattern that would backtrack without end; the match then fails with an error.
  std::uint32_t match_limit = 10'000'000;
  std::uint32_t depth_limit = 100'000;
};

// One match: byte offsets of the whole match and of each group (npos where a group did not take part).
struct RegexMatch {
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::size_t start() const { return groups[0].first; }
  std::size_t end() const { return groups[0].second; }
};

// The byte range of a match, without its groups.
struct RegexSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

class Regex {
 public:
  // Compiles `pattern`; the error holds PCRE2's message and the offset.
  static Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});

  // The first match at or after byte `start`; an error when a limit was hit or the subject is not UTF-8.
  Result<std::optional<RegexMatch>> find(std::string_view subject, std::size_t start = 0) const;

  // Like find, but answers only the whole match's range and allocates nothing: for searching loops.
  // `checked_utf8` says the caller has validated the subject, so the engine skips its own check
  // (which would otherwise read the whole subject on every call).
  Result<std::optional<RegexSpan>> find_span(std::string_view subject, std::size_t start,
                                             bool checked_utf8 = false) const;

  // Whether the subject matches anywhere (errors count as no match).
  bool is_match(std::string_view subject) const;

  // Each non-overlapping match, in order; empty matches advance by one character.
  Result<std::vector<RegexMatch>> find_all(std::string_view subject, std::size_t max = SIZE_MAX) const;

  std::uint32_t group_count() const { return m_groups; }

  // The number of the group called `name`, or nothing when no group has that name.
  std::optional<std::uint32_t> group_number(const std::string& name) const;

 private:
  struct Compiled;
  std::shared_ptr<Compiled> m_compiled;
  std::uint32_t m_groups = 0;
};

}  // namespace zolt::base
