// Tool rules: full tool names, the pattern language and the verdict of the deciding rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::tools {

// In order of precedence: a later value beats an earlier one.
enum class ToolDecision { Allow = 0, Ask = 1, Deny = 2 };

std::string_view tool_decision_name(ToolDecision decision);
// "allow", "ask" or "deny" exactly; nothing for any other text.
std::optional<ToolDecision> tool_decision_from_name(std::string_view name);

struct ToolRule {
  std::string pattern;
  ToolDecision decision = ToolDecision::Ask;
};

struct ToolVerdict {
  ToolDecision decision = ToolDecision::Ask;
  std::optional<std::string> rule;  // the deciding pattern; nothing when no rule matched
};

Json tool_verdict_json(const ToolVerdict& verdict);

// "mcp__" + server id + "__" + tool name.
std::string tool_full_name(std::string_view server_id, std::string_view tool);

// `*` stands for any run of characters; everything else for itself, by bytes, anchored at both ends.
// A backslash before `*` or before another backslash makes that character literal.
bool rule_pattern_matches(std::string_view pattern, std::string_view full_name);

// The verdict under `rules` (in ascending pattern order): deny beats ask beats allow; among equal
// decisions the longer pattern is reported, among equal lengths the first. No match: ask, no rule.
ToolVerdict tool_verdict(const std::vector<ToolRule>& rules, std::string_view full_name);

// The pattern that matches exactly this full name and nothing else (stars and backslashes escaped).
std::string exact_rule_pattern(std::string_view full_name);

// 1 to 300 bytes, no white space and no control character.
Result<void> check_rule_pattern(std::string_view pattern);

}  // namespace zolt::tools
