#include <gtest/gtest.h>

#include "agents/flag_check.h"
#include "agents/help_options.h"

namespace zolt::agents {
namespace {

using Values = std::optional<std::vector<std::string>>;

Values values_of(const std::string& description) {
  OptionsTable table;
  std::vector<std::string> names = {"--x"};
  std::string buffer = description;
  parse_help_options(table, names, buffer);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(buffer.empty());
  return table.at("--x");
}

using V = std::vector<std::string>;

TEST(HelpValues, TheFourListStyles) {
  EXPECT_EQ(values_of("Permission mode (choices: \"acceptEdits\", \"default\", \"plan\", default: \"default\")"),
            (V{"acceptEdits", "default", "plan"}));
  EXPECT_EQ(values_of("(choices:\n  \"a\",\n   \"b c\")"), (V{"a", "b c"}));
  EXPECT_EQ(values_of("(choices: \"a\", \"\", \"b"), (V{"a", "", "b"}));
  EXPECT_EQ(values_of("(choices: a, b)"), std::nullopt);
  EXPECT_EQ(values_of("Effort [possible values: low, medium, high]"), (V{"low", "medium", "high"}));
  EXPECT_EQ(values_of("[possible values: ]"), V{});
  EXPECT_EQ(values_of("Level\nPossible values:\n- low:  Fast\n- high: Thorough\n- nocolon\n- 2x: bad\n"),
            (V{"low", "high"}));
  EXPECT_EQ(values_of("Effort level (low, medium, high)"), (V{"low", "medium", "high"}));
  EXPECT_EQ(values_of("Read (see docs) then pick (low, medium, )(a, b)"), (V{"a", "b"}));
  EXPECT_EQ(values_of("A plain description"), std::nullopt);
}

TEST(HelpValues, LaterEntryWinsAndNamesAreSplit) {
  OptionsTable table;
  std::vector<std::string> names = {"--mode"};
  std::string description = "(a, b)";
  parse_help_options(table, names, description);
  names = {"--mode"};
  description = "(c, d)";
  parse_help_options(table, names, description);
  EXPECT_EQ(table.at("--mode"), (V{"c", "d"}));

  EXPECT_EQ(split_option_names("-m, --model <MODEL>"), V{"--model"});
  EXPECT_EQ(split_option_names("-h, --help,--all -- --x"), (V{"--help", "--all", "--x"}));
}

TEST(HelpValues, ValueNames) {
  for (const char* good : {"x", "xhigh", "read-only", "on_request", "A9"}) EXPECT_TRUE(is_option_value_name(good));
  for (const char* bad : {"2x", "-a", "_a", "a.b", "a b", ""}) EXPECT_FALSE(is_option_value_name(bad)) << bad;
}

std::vector<HelpText> helps() {
  return {HelpText{"tool --help",
                   {{"--help", std::nullopt},
                    {"--mode", V{"acceptEdits", "default", "plan"}},
                    {"--config", std::nullopt},
                    {"--none", V{}}}},
          HelpText{"tool sub --help", {{"--help", std::nullopt}, {"--mode", std::nullopt}}}};
}

TEST(CheckOptionArg, Verdicts) {
  EXPECT_EQ(check_option_arg("--anything", {}).kind, OptionVerdict::Kind::Supported);
  EXPECT_EQ(check_option_arg("--help", helps()).kind, OptionVerdict::Kind::Supported);
  EXPECT_EQ(check_option_arg("--mode=plan", helps()).kind, OptionVerdict::Kind::Unchecked);
  EXPECT_EQ(check_option_arg("--mode=plan", {helps()[0]}).kind, OptionVerdict::Kind::Supported);
  EXPECT_EQ(check_option_arg("--config=a=b", {helps()[0]}).kind, OptionVerdict::Kind::Unchecked);
  const auto bad_value = check_option_arg("--mode=auto", helps());
  EXPECT_EQ(bad_value.kind, OptionVerdict::Kind::Unavailable);
  EXPECT_EQ(bad_value.reason, "`tool --help` does not list auto for --mode (it lists acceptEdits, default, plan)");
  EXPECT_EQ(check_option_arg("--none=x", helps()).reason, "`tool --help` does not list x for --none (it lists )");
  const auto second = check_option_arg("--config", helps());
  EXPECT_EQ(second.kind, OptionVerdict::Kind::Unavailable);
  EXPECT_EQ(second.reason, "`tool sub --help` does not list --config");
  EXPECT_EQ(subcommand_helps(helps(), "sub").size(), 1u);
  EXPECT_EQ(subcommand_helps(helps(), "--help").size(), 1u);
  EXPECT_TRUE(subcommand_helps(helps(), "tool").empty());
}

TEST(HelpReading, EscapesAreDropped) {
  EXPECT_EQ(strip_terminal_escapes("\x1b[1m--help\x1b[0m  x\x1b[38;5;1mred"), "--help  xred");
  EXPECT_EQ(strip_terminal_escapes("a\x1b" "b\x1b\x1b" "c"), "abc");
  EXPECT_EQ(strip_terminal_escapes("a\x1b[12"), "a");
}

TEST(HelpReading, OptionLinesIndentationAndHeadings) {
  const std::string text =
      "Usage: tool [options]\r\n"
      "\n"
      "Options:\n"
      "  -h, --help  Show help\n"
      "  -h\n"
      "  --mode <m>  Mode (a, b)\n"
      "          --deep  indented eight or more: description\n"
      "        (c, d)\n"
      "Heading\n"
      "    stray text without names\n"
      "  --effort <e>\n"
      "          Effort\n"
      "\n"
      "          [possible values: low, high]\n"
      "  --plain\n";
  const auto table = read_help_options(text);
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("--help"), std::nullopt);
  // The indented "--deep" line is description text, so the mode's first list wins.
  EXPECT_EQ(table.at("--mode"), (V{"a", "b"}));
  EXPECT_FALSE(table.contains("--deep"));
  EXPECT_EQ(table.at("--effort"), (V{"low", "high"}));
  EXPECT_EQ(table.at("--plain"), std::nullopt);
}

}  // namespace
}  // namespace zolt::agents
