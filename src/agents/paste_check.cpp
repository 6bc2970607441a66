#include "agents/paste_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "agents/detail/text.h"
#include "agents/screen_reading.h"
#include "agents/transcript.h"

namespace zolt::agents {
namespace {

constexpr std::string_view kPlaceholder = "[pasted";
// The shortest run of the pasted text an input area must show to count as showing part of it.
constexpr std::size_t kShortestRun = 8;
// The shortest common start or end that counts when no run of the paste is found.
constexpr std::size_t kShortestEdge = 16;

// The end (exclusive) of the input area that starts at `first`: the next blank row, rule row or row
// that does not begin with a space, else the bottom of the screen.
std::size_t input_area_end(const std::vector<std::string>& lines, std::size_t first) {
  std::size_t row = first + 1;
  while (row < lines.size() && !detail::trim(lines[row]).empty() && !is_rule_line(lines[row]) && lines[row][0] == ' ') {
    ++row;
  }
  return row;
}

bool contains(const std::u32string& haystack, const std::u32string& needle) {
  return haystack.size() >= needle.size() && haystack.find(needle) != std::u32string::npos;
}

std::size_t common_prefix(const std::u32string& a, const std::u32string& b) {
  const auto mismatch =
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
  return static_cast<std::size_t>(mismatch.first - a.begin());
}

std::size_t common_suffix(const std::u32string& a, const std::u32string& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t count = 0;
  while (count < shorter && a[a.size() - 1 - count] == b[b.size() - 1 - count]) ++count;
  return count;
}

// The agent's placeholder for a pasted block: with a line count it must match the paste's line feeds;
// without a readable count any placeholder is taken as the paste.
bool placeholder_matches(std::string_view lowered, std::size_t start, std::string_view pasted) {
  const std::size_t plus = lowered.find('+', start);
  if (plus == std::string_view::npos) return true;
  const std::string_view digits = leading_number(lowered.substr(plus + 1));
  if (digits.empty() || !lowered.substr(plus + 1 + digits.size()).starts_with(" line")) return true;
  std::uint64_t count = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (parsed.ec != std::errc()) return true;
  return count == static_cast<std::uint64_t>(std::count(pasted.begin(), pasted.end(), '\n'));
}

}  // namespace

std::optional<std::string> input_line_after_paste(std::string_view engine, const terminals::ScreenText& screen) {
  const InputLocation location = find_input_line(engine, screen.lines);
  if (location.kind != InputLocation::Kind::Input) return std::nullopt;
  return input_line_text(engine, screen, location.first, input_area_end(screen.lines, location.first));
}

bool pasted_marker_check(std::string_view input_text, std::string_view pasted_text) {
  const std::string lowered = detail::lower_case(input_text);
  const std::size_t placeholder = lowered.find(kPlaceholder);
  if (placeholder != std::string::npos) return placeholder_matches(lowered, placeholder, pasted_text);

  const std::u32string shown = non_space_chars(input_text);
  const std::u32string pasted = non_space_chars(pasted_text);
  if (shown.empty()) return false;
  if (shown.size() >= std::min(kShortestRun, pasted.size()) && (contains(pasted, shown) || contains(shown, pasted))) {
    return true;
  }
  const std::size_t edge = std::min(kShortestEdge, pasted.size());
  return common_prefix(shown, pasted) >= edge || common_suffix(shown, pasted) >= edge;
}

std::u32string non_space_chars(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = detail::decode_at(text, pos);
    if (!detail::is_white_space(decoded.code)) out.push_back(decoded.code);
    pos += decoded.length;
  }
  return out;
}

}  // namespace zolt::agents
