/*
 * Builds the shared answer of the acting tools from the page's outline, the action's sentence and
 * the page-log lines, joined into one text block.
 */
#include "agent_browser/reading_answer.h"

#include <fmt/format.h>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/reading_outline.h"
#include "agent_browser/reading_page_log.h"
#include "agent_browser/tool_runner.h"
#include "core/app_state.h"

namespace zolt::agent_browser {

ToolOutcome answer_with_page(const BrowserToolCall& call, const std::string& pane, std::string_view action,
                             std::optional<std::uint64_t> log_sequence, std::size_t max_lines, std::size_t max_bytes) {
  // Read first, so a failed read returns before the action is announced.
  const PageOutline outline = TOOL_TRY(read_page_outline(pane, std::nullopt, max_lines, max_bytes));
  emit_agent_browser_action(call, pane, action_summary(action));
  std::string report;
  // Without page logs the report stays empty.
  if (call.state && call.state->page_logs) {
    report = page_errors_report(*call.state->page_logs, pane, log_sequence, kAnswerLogLines);
  }
  return ToolContent{text_block(page_answer_text(action, outline, report))};
}

}  // namespace zolt::agent_browser
