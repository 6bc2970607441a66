// The short block of what a pane's page reported (console errors and warnings, uncaught exceptions,
// failed requests) that the agents' answers carry, read from the page-log store.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace zolt::browser {
class PageLogStore;
}

namespace zolt::agent_browser {

// No limit on the number of lines a report lists.
inline constexpr std::uint64_t kAllLogLines = std::numeric_limits<std::uint64_t>::max();

// The pane's log lines numbered above `mark` (above the current document's start when none is given)
// as a block of text: a heading, a line counting what is left out, then the last `max_lines` lines.
// Empty when there is nothing to report or the pane has no log.
std::string page_errors_report(const browser::PageLogStore& store, const std::string& pane,
                               std::optional<std::uint64_t> mark, std::uint64_t max_lines);

}  // namespace zolt::agent_browser
