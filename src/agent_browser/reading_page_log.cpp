/*
 * Turns the log lines a pane's store returns into the text block an answer carries, keeping the
 * last ones when there are more than the limit.
 */
#include "agent_browser/reading_page_log.h"

#include <fmt/format.h>

#include "browser/page_log_store.h"

namespace zolt::agent_browser {

std::string page_errors_report(const browser::PageLogStore& store, const std::string& pane,
                               std::optional<std::uint64_t> mark, std::uint64_t max_lines) {
  auto since = store.lines_since(pane, mark);
  if (!since || since->lines.empty()) return {};
  const auto& lines = since->lines;
  const std::uint64_t count = lines.size();
  // With 12 lines and a limit of 10 this is 2, so the loop below starts at index 2. The comparison
  // keeps the unsigned subtraction from wrapping round when the limit is larger, as with
  // kAllLogLines.
  const std::uint64_t beyond = count > max_lines ? count - max_lines : 0;

  std::string out = mark ? "The page reported since then:\n" : "The page reported:\n";
  // Only lines of this pane count as left out; other panes share the numbering but not the log.
  if (const std::uint64_t left_out = since->left_out + beyond; left_out > 0) {
    out += fmt::format("- ({} earlier ones are left out: browser_console lists them)\n", left_out);
  }
  for (std::size_t i = static_cast<std::size_t>(beyond); i < lines.size(); ++i) {
    out += "- ";
    out += lines[i].text;
    out += '\n';
  }
  return out;
}

}  // namespace zolt::agent_browser
