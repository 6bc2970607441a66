// The answer every acting tool gives: its own sentence, the page's title and address, what the page
// reported since the action, and the outline of the whole page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent_browser/tool_outcome.h"

namespace zolt::agent_browser {

struct BrowserToolCall;
struct PageOutline;

// Outline limits of a whole-page snapshot and of the answer after an action.
inline constexpr std::size_t kSnapshotLines = 1500;
inline constexpr std::size_t kSnapshotBytes = 48000;
inline constexpr std::size_t kActionLines = 600;
inline constexpr std::size_t kActionBytes = 16000;
// Page-log lines an answer after an action carries at most.
inline constexpr std::uint64_t kAnswerLogLines = 20;

// Reads the page, shows the user the action's first sentence and answers one text block.
ToolOutcome answer_with_page(const BrowserToolCall& call, const std::string& pane, std::string_view action,
                             std::optional<std::uint64_t> log_sequence, std::size_t max_lines, std::size_t max_bytes);

}  // namespace zolt::agent_browser
