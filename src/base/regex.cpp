/*
 * Compiles patterns into PCRE2 code that copies of a Regex share through a shared_ptr, and runs
 * searches with it. compile pairs the code with a match context holding the limits; find and
 * find_span hand both to pcre2_match and read offsets from a match data block kept per thread. The
 * next search on that thread overwrites the block, so offsets are copied out before returning.
 * find_all and is_match go through find.
 */
#include "base/regex.h"

// Must precede pcre2.h: it makes the unsuffixed names mean the 8-bit library, whose offsets count
// bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"

namespace zolt::base {

// Owns both PCRE2 objects until the last Regex sharing them goes; the free functions accept null,
// so a partly filled one can be destroyed.
struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  // A negative length means an unknown code or a buffer too small, so the bare number is reported
  // instead.
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return fmt::format("regex error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Match data per thread, so that one compiled pattern can be shared by many searching threads.
struct MatchData {
  pcre2_match_data* data = nullptr;
  std::uint32_t size = 0;
  ~MatchData() { pcre2_match_data_free(data); }
};

pcre2_match_data* match_data_for(std::uint32_t pairs) {
  thread_local MatchData cache;
  // The block only grows: after a search needing 4 pairs, one needing 2 reuses it and the surplus
  // pairs go unread.
  if (cache.size < pairs) {
    pcre2_match_data_free(cache.data);
    cache.data = pcre2_match_data_create(pairs, nullptr);
    cache.size = pairs;
  }
  return cache.data;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
  std::uint32_t flags = PCRE2_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.literal) {
    // PCRE2 refuses UCP and the line options together with LITERAL; they mean nothing for plain text.
    flags |= PCRE2_LITERAL;
  } else {
    flags |= PCRE2_UCP;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotall) flags |= PCRE2_DOTALL;
  }
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                   &error_code, &error_offset, nullptr);
  if (!code) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("regex: {} at offset {}", pcre2_message(error_code), error_offset)));
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  compiled->context = pcre2_match_context_create(nullptr);
  // Passing a limit makes pcre2_match return a negative code, which the searches turn into an
  // error. JIT code ignores the depth limit.
  pcre2_set_match_limit(compiled->context, options.match_limit);
  pcre2_set_depth_limit(compiled->context, options.depth_limit);
  Regex regex;
  // The count leaves out the whole match, hence the m_groups + 1 pairs in the searches.
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &regex.m_groups);
  regex.m_compiled = std::move(compiled);
  return regex;
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject, std::size_t start) const {
  pcre2_match_data* data = match_data_for(m_groups + 1);
  const int rc = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             0, data, m_compiled->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>{};
  if (rc < 0) return std::unexpected(AppError::invalid_input(fmt::format("regex: {}", pcre2_message(rc))));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  RegexMatch match;
  match.groups.reserve(m_groups + 1);
  for (std::uint32_t i = 0; i <= m_groups; ++i) {
    // rc is one more than the highest group set, and lower groups may still be unset: (a)|(b) on
    // "b" gives rc 3, group 1 npos, group 2 0..1.
    if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
      match.groups.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
    } else {
      match.groups.emplace_back(std::string_view::npos, std::string_view::npos);
    }
  }
  return std::optional<RegexMatch>(std::move(match));
}

Result<std::optional<RegexSpan>> Regex::find_span(std::string_view subject, std::size_t start,
                                                bool checked_utf8) const {
  pcre2_match_data* data = match_data_for(m_groups + 1);
  // Skipping the check on invalid UTF-8, or with `start` inside a character, is undefined
  // behaviour.
  const int rc = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             checked_utf8 ? PCRE2_NO_UTF_CHECK : 0, data, m_compiled->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexSpan>{};
  if (rc < 0) return std::unexpected(AppError::invalid_input(fmt::format("regex: {}", pcre2_message(rc))));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  return std::optional<RegexSpan>(RegexSpan{ovector[0], ovector[1]});
}

std::optional<std::uint32_t> Regex::group_number(const std::string& name) const {
  const int number = pcre2_substring_number_from_name(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
  // Negative covers an unknown name and one shared by several groups.
  if (number < 0) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

bool Regex::is_match(std::string_view subject) const {
  auto found = find(subject);
  return found && found->has_value();
}

Result<std::vector<RegexMatch>> Regex::find_all(std::string_view subject, std::size_t max) const {
  std::vector<RegexMatch> matches;
  std::size_t pos = 0;
  // pos may equal the size so that an empty match at the end counts: a* on "ba" gives 0..0, 1..2
  // and 2..2, then pos 3 ends the loop.
  while (pos <= subject.size() && matches.size() < max) {
    auto found = TRY(find(subject, pos));
    if (!found) break;
    const std::size_t end = found->end();
    if (end == found->start()) {
      // Step over one whole character so an empty match never repeats or splits a sequence.
      const std::size_t step = end < subject.size() ? std::max<std::size_t>(1, utf8_sequence_length(subject, end)) : 1;
      pos = end + step;
    } else {
      pos = end;
    }
    matches.push_back(std::move(*found));
  }
  return matches;
}

}  // namespace zolt::base
