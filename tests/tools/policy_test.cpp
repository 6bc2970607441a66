/*
 * Tests how a tool name is judged against a list of rules. The checks build on one another: a
 * single pattern against a name, then the choice among the rules that match, then the JSON form of
 * that choice. Pattern validation and the reading of decision names are tested apart from that
 * path. The matching and verdict tests run over tables of cases and print the failing case, so a
 * new rule of behaviour usually means a new row.
 */
#include "tools/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt::tools {
namespace {

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(RulePattern, MatchesWholeNamesWithStarsForAnyRun) {
  // The text on both sides of a star must fit without overlap: ab*ba refuses aba because the two
  // halves would share the b, while abba passes with the star taking nothing. A doubled backslash
  // stands for one, and a backslash before an ordinary letter stands for itself.
  const std::vector<MatchCase> cases = {
      {"*", "mcp__files__read", true},
      {"mcp__files__*", "mcp__files__read_file", true},
      {"mcp__files__*", "mcp__files2__x", false},
      {"mcp__*__delete_*", "mcp__a__delete_file", true},
      {"mcp__*__delete_*", "mcp__b__delete_", true},
      {"mcp__*__delete_*", "mcp__a__Delete_file", false},
      {"mcp__fs__read", "mcp__fs__read", true},
      {"mcp__fs__read", "mcp__fs__read2", false},
      {"mcp__fs__read", "xmcp__fs__read", false},
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"a*b*c", "axbyc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      {"a**c", "ac", true},
      {"*x*", "abc", false},
      // A backslash makes a star literal, so a rule can name one tool whose name holds a star.
      {"mcp__s__a\\*b", "mcp__s__a*b", true},
      {"mcp__s__a\\*b", "mcp__s__axb", false},
      {"mcp__s__a\\\\b", "mcp__s__a\\b", true},
      {"mcp__s__a\\b", "mcp__s__a\\b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(RulePattern, ExactPatternMatchesOnlyItsOwnName) {
  // The name holds both special characters. Left unescaped, its star would also take in
  // "_everything_" and the second name below would match.
  const std::string name = "mcp__s__run*all\\x";
  const std::string pattern = exact_rule_pattern(name);
  EXPECT_TRUE(rule_pattern_matches(pattern, name));
  EXPECT_FALSE(rule_pattern_matches(pattern, "mcp__s__run_everything_all\\x"));
  EXPECT_EQ(exact_rule_pattern("mcp__fs__read"), "mcp__fs__read");
}

struct VerdictCase {
  std::string label;
  std::vector<ToolRule> rules;
  std::string name;
  ToolDecision decision;
  // Pattern of the rule that decided, or nullopt when none matched and the decision falls back to
  // Ask.
  std::optional<std::string> rule;
};

TEST(ToolVerdict, DecisionOrderThenLongerPatternThenFirst) {
  using enum ToolDecision;
  // Length is compared only between rules of the same decision: the 10-character mcp__fs__* with
  // Deny beats the 13-character mcp__fs__read with Allow. The two Ask patterns are both 11
  // characters long, so list order settles them.
  const std::vector<VerdictCase> cases = {
      {"deny beats a more specific allow", {{"mcp__fs__*", Deny}, {"mcp__fs__read", Allow}}, "mcp__fs__read", Deny,
       "mcp__fs__*"},
      {"longer of two allows", {{"mcp__fs__*", Allow}, {"mcp__fs__read*", Allow}}, "mcp__fs__read", Allow,
       "mcp__fs__read*"},
      {"first of equal length", {{"mcp__fs__*b", Ask}, {"mcp__fs__a*", Ask}}, "mcp__fs__ab", Ask, "mcp__fs__*b"},
      {"ask beats allow", {{"mcp__fs__*", Ask}, {"mcp__fs__read", Allow}}, "mcp__fs__read", Ask, "mcp__fs__*"},
      {"no match", {{"mcp__other__*", Deny}}, "mcp__fs__read", Ask, std::nullopt},
      {"no rules", {}, "mcp__fs__read", Ask, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto verdict = tool_verdict(c.rules, c.name);
    EXPECT_EQ(verdict.decision, c.decision) << c.label;
    EXPECT_EQ(verdict.rule, c.rule) << c.label;
  }
}

TEST(ToolVerdict, JsonNamesDecisionAndRule) {
  EXPECT_EQ(tool_verdict_json({ToolDecision::Ask, std::nullopt}).dump(), R"({"decision":"ask","rule":null})");
  EXPECT_EQ(tool_verdict_json({ToolDecision::Deny, "x*"}).dump(), R"({"decision":"deny","rule":"x*"})");
}

TEST(RulePatternCheck, RefusesEmptyLongAndSpacedPatterns) {
  EXPECT_TRUE(check_rule_pattern(std::string(300, 'a')).has_value());
  EXPECT_TRUE(check_rule_pattern("mcp__fs__*").has_value());
  // 301 is one past the longest accepted length. The rest cover an empty pattern, ASCII and
  // Unicode spacing, and a control character.
  for (const std::string& bad : {std::string(301, 'a'), std::string(), std::string("a b"), std::string("a\tb"),
                                std::string("a\u00a0b"), std::string("a\u2028b"), std::string("a\x7f")}) {
    const auto checked = check_rule_pattern(bad);
    ASSERT_FALSE(checked.has_value()) << bad;
    EXPECT_EQ(app_error_message(checked.error()),
              "invalid input: a rule pattern is a tool name, with * for any characters");
  }
}

TEST(ToolDecisionNames, OnlyTheThreeLowerCaseTexts) {
  EXPECT_EQ(tool_decision_from_name("allow"), ToolDecision::Allow);
  EXPECT_EQ(tool_decision_from_name("deny"), ToolDecision::Deny);
  EXPECT_EQ(tool_decision_from_name("Allow"), std::nullopt);
  EXPECT_EQ(tool_decision_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace zolt::tools
