// Writing and reading tool rules, and a server's tools with their verdicts.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "tools/policy.h"

namespace zolt::store {
class Database;
}

namespace zolt::tools {

class ToolManager;

// Stores the decision for the pattern, or clears the pattern without one; audits "tool.rule" and
// announces "mcp-changed" {"rules": true}.
Result<void> tool_rule_write(ToolManager& manager, store::Database& db, std::string_view pattern,
                             std::optional<ToolDecision> decision);

// [{"pattern", "decision"}] in ascending pattern order.
Result<Json> tool_rules_json(store::Database& db);

// The tools of the server's running session, each with its verdict under the current rules.
Result<Json> mcp_tools_json(ToolManager& manager, store::Database& db, std::string_view id);

}  // namespace zolt::tools
