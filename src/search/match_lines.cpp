#include "search/match_lines.h"

#include <cstring>

#include "search/detail/word_boundary.h"

namespace zolt::search {

namespace {

constexpr std::size_t kPreviewBefore = 60;
constexpr std::size_t kPreviewAfter = 120;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The line around `pos`: [start, end) without the line feed; `next` is where the next line starts.
struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

LineSpan line_at(std::string_view text, std::size_t pos) {
  LineSpan span;
  if (pos > 0) {
    const void* feed = ::memrchr(text.data(), '\n', pos);
    span.start = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1 : 0;
  }
  const void* feed = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
  if (feed) {
    span.end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
    span.next = span.end + 1;
  } else {
    span.end = text.size();
    span.next = text.size();
  }
  return span;
}

// The line's content: without a carriage return directly before its line feed.
std::string_view content_of(std::string_view text, const LineSpan& span) {
  std::string_view content = text.substr(span.start, span.end - span.start);
  if (span.next > span.end && content.ends_with('\r')) content.remove_suffix(1);
  return content;
}

}  // namespace

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

Json SearchMatch::to_json() const {
  // Fields are appended in place: the initializer-list form copies each value through temporaries
  // and costs several times more, which shows on a search with tens of thousands of matches.
  Json out(Json::value_t::object);
  auto& fields = out.get_ref<Json::object_t&>();
  fields.reserve(5);
  fields.emplace("line", line);
  fields.emplace("column", column);
  fields.emplace("length", length);
  fields.emplace("preview", preview);
  fields.emplace("previewStart", preview_start);
  return out;
}

LineMatcher::LineMatcher(const SearchPattern& pattern) : m_pattern(pattern) {
  if (!pattern.required_literal.empty()) m_finder = detail::LiteralFinder::create(pattern.required_literal, pattern.caseless);
  // A finder on only part of the literal cannot stand in for the engine.
  if (m_pattern.pure_literal && (!m_finder || m_finder->size() != pattern.required_literal.size())) {
    m_pattern.pure_literal = false;
  }
  if (m_pattern.word_literal && (!m_finder || m_finder->size() != pattern.required_literal.size())) {
    m_pattern.word_literal = false;
  }
  if (m_pattern.word_literal) {
    m_word_first = detail::is_word_at(pattern.required_literal, 0);
    m_word_last = detail::is_word_before(pattern.required_literal, pattern.required_literal.size());
  }
}

bool LineMatcher::is_whole_word(std::string_view content, std::size_t pos) const {
  // "\b" before the literal: the character before it differs in kind from the literal's first one;
  // after it: the character after differs from its last one.
  return detail::is_word_before(content, pos) != m_word_first &&
         detail::is_word_at(content, pos + m_finder->size()) != m_word_last;
}

void LineMatcher::add_match(std::string_view content, std::uint32_t number, std::size_t start, std::size_t end,
                            std::size_t& units_pos, std::size_t& units, std::vector<SearchMatch>& out) const {
  std::size_t preview_start = start > kPreviewBefore ? start - kPreviewBefore : 0;
  while (preview_start > 0 && is_continuation(content[preview_start])) --preview_start;
  std::size_t preview_end = std::min(content.size(), end + kPreviewAfter);
  while (preview_end < content.size() && is_continuation(content[preview_end])) ++preview_end;
  std::string_view preview = content.substr(preview_start, preview_end - preview_start);
  while (preview.ends_with('\r')) preview.remove_suffix(1);
  // Columns are counted on from the previous match of the line, so a long line is walked once.
  units += utf16_units(content.substr(units_pos, start - units_pos));
  units_pos = start;
  SearchMatch match;
  match.line = number;
  match.column = static_cast<std::uint32_t>(units + 1);
  match.length = static_cast<std::uint32_t>(utf16_units(content.substr(start, end - start)));
  match.preview.assign(preview);
  match.preview_start = static_cast<std::uint32_t>(utf16_units(content.substr(preview_start, start - preview_start)));
  out.push_back(std::move(match));
}

Result<bool> LineMatcher::match_line(std::string_view content, std::uint32_t number, std::uint64_t limit,
                                     std::vector<SearchMatch>& out) const {
  std::size_t units_pos = 0, units = 0;
  if (m_pattern.pure_literal) {
    const std::size_t length = m_finder->size();
    for (std::size_t pos = m_finder->find(content, 0); pos != std::string_view::npos;
         pos = m_finder->find(content, pos + length)) {
      if (out.size() >= limit) return false;
      add_match(content, number, pos, pos + length, units_pos, units, out);
    }
    return true;
  }
  if (m_pattern.word_literal) {
    // Hits that fail the boundaries are passed over by one byte, as the engine would try the next start.
    const std::size_t length = m_finder->size();
    std::size_t pos = m_finder->find(content, 0);
    while (pos != std::string_view::npos) {
      if (!is_whole_word(content, pos)) {
        pos = m_finder->find(content, pos + 1);
        continue;
      }
      if (out.size() >= limit) return false;
      add_match(content, number, pos, pos + length, units_pos, units, out);
      pos = m_finder->find(content, pos + length);
    }
    return true;
  }
  std::size_t pos = 0;
  while (pos <= content.size()) {
    auto found = TRY(m_pattern.regex.find_span(content, pos, true));
    if (!found) break;
    if (found->end == found->start) {
      // An empty match is passed over; the next search starts one character further on.
      if (found->end >= content.size()) break;
      pos = found->end + 1;
      while (pos < content.size() && is_continuation(content[pos])) ++pos;
      continue;
    }
    if (out.size() >= limit) return false;
    add_match(content, number, found->start, found->end, units_pos, units, out);
    pos = found->end;
  }
  return true;
}

Result<void> LineMatcher::match_lines(std::string_view text, std::uint64_t limit, std::vector<SearchMatch>& out) const {
  if (limit == 0) return {};
  std::size_t line_start = 0;    // the start of the line numbered `number`
  std::uint32_t number = 1;
  const auto advance_to = [&](std::size_t start) {
    number += static_cast<std::uint32_t>(detail::count_line_feeds(text.substr(line_start, start - line_start)));
    line_start = start;
  };
  const auto on_line = [&](const LineSpan& span) -> Result<bool> {
    advance_to(span.start);
    if (span.start == text.size()) return true;  // no last line after a final line feed
    return match_line(content_of(text, span), number, limit, out);
  };

  const bool whole_text = m_pattern.whole_text_safe &&
                          !(m_pattern.uses_dollar && std::memchr(text.data(), '\r', text.size()) != nullptr);
  std::size_t pos = 0;
  if (m_finder) {
    // Only lines that hold the literal can match.
    while (pos < text.size()) {
      const std::size_t hit = m_finder->find(text, pos);
      if (hit == std::string_view::npos) break;
      const LineSpan span = line_at(text, hit);
      if (!TRY(on_line(span))) return {};
      if (span.next <= pos) break;
      pos = span.next;
    }
    return {};
  }
  if (whole_text) {
    // The engine finds the next line that may match in the whole text; the line is then matched
    // on its own. When it gives up on the whole text, the lines are tried one by one instead.
    while (pos < text.size()) {
      auto found = m_pattern.regex.find_span(text, pos, true);
      if (!found) break;
      if (!*found) return {};
      const LineSpan span = line_at(text, (*found)->start);
      if (!TRY(on_line(span))) return {};
      if (span.next <= pos) return {};
      pos = span.next;
    }
    if (pos >= text.size()) return {};
  }
  while (pos < text.size()) {
    const LineSpan span = line_at(text, pos);
    if (!TRY(on_line(span))) return {};
    pos = span.next;
  }
  return {};
}

Result<std::vector<SearchMatch>> match_lines(const SearchPattern& pattern, std::string_view text, std::uint64_t limit) {
  std::vector<SearchMatch> out;
  TRY(LineMatcher(pattern).match_lines(text, limit, out));
  return out;
}

}  // namespace zolt::search
