// Reading a Browser pane's page as the agents see it: the accessibility tree written as an indented
// outline with element references, cut to the caller's limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_browser/page_outline.h"
#include "base/json.h"

namespace zolt::agent_browser {

struct PageOutline {
  std::string text;   // the written lines, each ending in a line break
  std::string title;  // the root's name, collapsed
  std::string url;    // the root's "url" property
  std::size_t lines_shown = 0;
  std::size_t lines_left_out = 0;
};

// Indentation never grows past this many steps, so a deep page cannot fill the answer with blanks.
inline constexpr std::size_t kOutlineIndentSteps = 40;
// A text run is joined to the next one only while it is this short.
inline constexpr std::size_t kJoinableTextChars = 399;

// The outline of an "Accessibility.getFullAXTree" answer, from its root or from the element with
// backend node id `element`; the error names an element that is no longer on the page.
std::expected<PageOutline, std::string> outline_from_tree(const Json& tree, std::optional<std::uint64_t> element,
                                                          std::size_t max_lines, std::size_t max_bytes);

// Neighbouring texts at one depth joined while the kept text is short.
std::vector<OutlineEntry> join_text_runs(std::vector<OutlineEntry> entries);

// The entries written as lines within the limits.
PageOutline write_outline(const std::vector<OutlineEntry>& entries, std::size_t max_lines, std::size_t max_bytes);

// The answer after an action from its parts: the sentence, "Page: TITLE (ADDRESS)", the page-log block,
// a blank line, the outline and how many lines it left out.
std::string page_answer_text(std::string_view action, const PageOutline& outline, const std::string& log_report);

// Fetches the pane's tree and writes its outline.
std::expected<PageOutline, std::string> read_page_outline(const std::string& pane,
                                                          std::optional<std::uint64_t> element,
                                                          std::size_t max_lines, std::size_t max_bytes);

}  // namespace zolt::agent_browser
