/*
 * Decides whether a tool call is allowed, asked about or denied by matching its full name against
 * wildcard rules. A verdict runs through the whole rule list, splits each pattern into literal
 * pieces at its unescaped stars and keeps the strongest match. Escaping a name into an exact
 * pattern and splitting that pattern are inverse steps, so a change to the backslash rules must be
 * made in both. Nothing here keeps state between calls.
 */
#include "tools/policy.h"

#include "base/code_points.h"

namespace zolt::tools {

namespace {

constexpr std::size_t kMaxPatternBytes = 300;

// The literal pieces between the stars of a pattern. A backslash before a star or a backslash makes it literal,
// so that a rule can name exactly a tool whose own name holds a star; any other backslash is itself.
std::vector<std::string> split_at_stars(std::string_view pattern) {
  // Starts with one empty piece, so the result is never empty and n unescaped stars give n + 1
  // pieces: "a*" gives "a" and "".
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size() && (pattern[i + 1] == '*' || pattern[i + 1] == '\\')) {
      pieces.back().push_back(pattern[++i]);
    } else if (c == '*') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

}  // namespace

std::string_view tool_decision_name(ToolDecision decision) {
  switch (decision) {
    case ToolDecision::Allow:
      return "allow";
    case ToolDecision::Ask:
      return "ask";
    case ToolDecision::Deny:
      return "deny";
  }
  // Reached only by a value outside the enumerators, which then reads as a question rather than a
  // permission.
  return "ask";
}

std::optional<ToolDecision> tool_decision_from_name(std::string_view name) {
  if (name == "allow") return ToolDecision::Allow;
  if (name == "ask") return ToolDecision::Ask;
  if (name == "deny") return ToolDecision::Deny;
  return std::nullopt;
}

Json tool_verdict_json(const ToolVerdict& verdict) {
  return Json{{"decision", tool_decision_name(verdict.decision)}, {"rule", optional_json(verdict.rule)}};
}

std::string tool_full_name(std::string_view server_id, std::string_view tool) {
  std::string name = "mcp__";
  name.append(server_id).append("__").append(tool);
  return name;
}

bool rule_pattern_matches(std::string_view pattern, std::string_view full_name) {
  const auto pieces = split_at_stars(pattern);
  // One piece means no unescaped star, so the unescaped text must equal the whole name.
  if (pieces.size() == 1) return full_name == pieces.front();
  const std::string_view first = pieces.front();
  const std::string_view last = pieces.back();
  // Keeps prefix and suffix from sharing bytes: "ab*ba" must not match "aba", which has 3 bytes
  // where 4 are needed. It also keeps the subtraction below from wrapping.
  if (full_name.size() < first.size() + last.size()) return false;
  if (!full_name.starts_with(first) || !full_name.ends_with(last)) return false;
  // The middle pieces are looked for, leftmost first, between the prefix and the suffix.
  const std::string_view middle = full_name.substr(first.size(), full_name.size() - first.size() - last.size());
  std::size_t position = 0;
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Taking the leftmost hit leaves the most room for later pieces, so no backtracking is needed.
    // The empty piece from "**" matches at once and moves nothing.
    const std::size_t found = middle.find(pieces[i], position);
    if (found == std::string_view::npos) return false;
    position = found + pieces[i].size();
  }
  return true;
}

ToolVerdict tool_verdict(const std::vector<ToolRule>& rules, std::string_view full_name) {
  const ToolRule* best = nullptr;
  for (const auto& rule : rules) {
    if (!rule_pattern_matches(rule.pattern, full_name)) continue;
    // Compares the enumerators' numeric values, so reordering them changes which rule wins. Length
    // counts the pattern as written, escaping backslashes included.
    const bool better = !best || rule.decision > best->decision ||
                        (rule.decision == best->decision && rule.pattern.size() > best->pattern.size());
    if (better) best = &rule;
  }
  if (!best) return ToolVerdict{ToolDecision::Ask, std::nullopt};
  return ToolVerdict{best->decision, best->pattern};
}

std::string exact_rule_pattern(std::string_view full_name) {
  std::string pattern;
  for (const char c : full_name) {
    // The name a*b becomes a\*b, which splits back into the single piece a*b.
    if (c == '*' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

Result<void> check_rule_pattern(std::string_view pattern) {
  const auto refuse = [] {
    return std::unexpected(AppError::invalid_input("a rule pattern is a tool name, with * for any characters"));
  };
  if (pattern.empty() || pattern.size() > kMaxPatternBytes) return refuse();
  for (const auto& point : base::code_points(pattern)) {
    if (base::is_control_character(point.value) || base::is_unicode_white_space(point.value)) return refuse();
  }
  return {};
}

}  // namespace zolt::tools
