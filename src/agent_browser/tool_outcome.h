// The outcome every browser tool answers (content blocks or the agent's sentence), and the early
// return that turns a page helper's failure into that sentence unchanged.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"

namespace zolt::agent_browser {

using ToolContent = std::vector<Json>;
using ToolOutcome = std::expected<ToolContent, std::string>;

// The page helpers carry the agent's sentence as an Internal error's text.
inline std::string agent_text(const AppError& error) { return error.text(); }
inline std::string agent_text(const std::string& text) { return text; }

}  // namespace zolt::agent_browser

// Like TRY, for functions that answer the agent's sentence as their error.
#define TOOL_TRY(expr)                                                                 \
  ({                                                                                   \
    auto&& zolt_tool_result_ = (expr);                                                 \
    if (!zolt_tool_result_) {                                                          \
      return std::unexpected(::zolt::agent_browser::agent_text(zolt_tool_result_.error())); \
    }                                                                                  \
    std::move(zolt_tool_result_).value();                                              \
  })
