// The browser tools' pure rules: addresses, waits, argument types and the texts built from them.
#include <gtest/gtest.h>

#include <string>

#include "agent_browser/tool_address.h"
#include "agent_browser/tool_arguments.h"
#include "agent_browser/tool_wait_rules.h"

namespace zolt::agent_browser {
namespace {

constexpr const char* kHint = " is not a web address (give it as https://\u2026 or localhost:port).";

TEST(NavigateAddress, AcceptedAndRefusedAddresses) {
  struct Case {
    std::string given;
    std::string opens;  // empty when refused
    std::string error;
  };
  const Case cases[] = {
      {"5173", "http://localhost:5173/", ""},
      {"  localhost:5173/app ", "http://localhost:5173/app", ""},
      {"127.0.0.1", "http://127.0.0.1", ""},
      {"[::1]:8080", "http://[::1]:8080", ""},
      {"LocalHost:3000", "http://LocalHost:3000", ""},
      {"Example.COM/Path", "https://Example.COM/Path", ""},
      {"HTTPS://Example.com", "HTTPS://Example.com", ""},
      {"https://a", "https://a", ""},
      {"http://a", "", "\"http://a\" is not a web address."},
      {"https://a b.com", "", "\"https://a b.com\" is not a web address."},
      {"123456", "", std::string("\"123456\"") + kHint},
      {"intranet", "", std::string("\"intranet\"") + kHint},
      {"ftp://host", "", "Only http and https pages open in the Browser pane, not ftp: addresses."},
      {"mailto:someone", "", "Only http and https pages open in the Browser pane, not mailto: addresses."},
      {"JavaScript:void(0)", "", "Only http and https pages open in the Browser pane, not javascript: addresses."},
      {"a b", "", "\"a b\" is not a web address."},
      {"say\"hi\"", "", std::string("\"say\\\"hi\\\"\"") + kHint},
      {"   ", "", "Give the address to open."},
  };
  for (const auto& c : cases) {
    const auto result = normalise_address(c.given);
    if (c.opens.empty()) {
      ASSERT_FALSE(result) << c.given << " opened " << *result;
      EXPECT_EQ(result.error(), c.error) << c.given;
    } else {
      ASSERT_TRUE(result) << c.given << ": " << result.error();
      EXPECT_EQ(*result, c.opens) << c.given;
    }
  }
}

TEST(ToolArguments, ValuesCountOnlyWithTheirJsonType) {
  const Json args{{"s", "x"}, {"n", 2.5}, {"i", 3}, {"b", true}, {"sn", "1"}, {"bs", "false"}};
  EXPECT_EQ(text_argument(args, "s"), "x");
  EXPECT_FALSE(text_argument(args, "n"));
  EXPECT_EQ(number_argument(args, "n"), 2.5);
  EXPECT_EQ(number_argument(args, "i"), 3.0);
  EXPECT_FALSE(number_argument(args, "sn")) << "a number written as text is absent";
  EXPECT_EQ(flag_argument(args, "b"), true);
  EXPECT_FALSE(flag_argument(args, "bs")) << "a flag written as text is absent";
  EXPECT_FALSE(text_argument(Json::array(), "s")) << "arguments that are not an object";
  EXPECT_EQ(missing_argument("ref"), "ref is missing.");
}

TEST(ToolArguments, QuotingEscapesWhatCouldBreakTheSentence) {
  EXPECT_EQ(quote_escaped("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote_escaped("t\tn\nr\r"), "\"t\\tn\\nr\\r\"");
  EXPECT_EQ(quote_escaped(std::string("\x1b\x07", 2)), "\"\\u{1b}\\u{7}\"");
  EXPECT_EQ(quote_escaped("čas"), "\"čas\"");
}

TEST(ToolArguments, SecondsInTheirShortestForm) {
  EXPECT_EQ(seconds_text(30), "30");
  EXPECT_EQ(seconds_text(2.5), "2.5");
  EXPECT_EQ(seconds_text(0), "0");
  EXPECT_EQ(seconds_text(0.1), "0.1");
}

TEST(WaitRules, SecondsDefaultAndClamp) {
  struct Case {
    Json args;
    double seconds;
    bool looks;
  };
  const Case cases[] = {
      {Json::object(), 1, false},
      {Json{{"text", "Saved"}}, 30, true},
      {Json{{"gone", "Loading"}}, 30, true},
      {Json{{"text", ""}}, 1, false},
      {Json{{"text", 5}}, 1, false},
      {Json{{"seconds", 90}}, 30, false},
      {Json{{"seconds", -5}}, 0, false},
      {Json{{"seconds", 2.5}, {"text", "x"}}, 2.5, true},
      {Json{{"seconds", "4"}}, 1, false},
  };
  for (const auto& c : cases) {
    const WaitGoal goal = wait_goal(c.args);
    EXPECT_EQ(goal.seconds, c.seconds) << c.args.dump();
    EXPECT_EQ(goal.looks_at_page(), c.looks) << c.args.dump();
  }
}

TEST(WaitRules, WhenThePageSatisfiesTheGoal) {
  struct Case {
    Json args;
    std::string page;
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      {Json{{"text", "Saved"}}, "All Saved!", "The page shows \"Saved\"."},
      {Json{{"text", "Saved"}}, "saved", std::nullopt},
      {Json{{"gone", "Loading"}}, "Done", "The page no longer shows \"Loading\"."},
      {Json{{"gone", "Loading"}}, "Loading…", std::nullopt},
      {Json{{"text", "Done"}, {"gone", "Loading"}}, "Done", "The page shows \"Done\" and no longer \"Loading\"."},
      {Json{{"text", "Done"}, {"gone", "Loading"}}, "Done Loading", std::nullopt},
      {Json{{"text", "Done"}, {"gone", "Loading"}}, "Loading", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wait_satisfied(wait_goal(c.args), c.page), c.sentence) << c.args.dump() << " on " << c.page;
  }
}

TEST(WaitRules, TimeOutNamesWhatIsStillMissingOrShown) {
  const std::string tail = " Take a snapshot to see what it shows.";
  Json args{{"text", "Done"}, {"gone", "Loading"}, {"seconds", 0}};
  EXPECT_EQ(wait_timed_out(wait_goal(args), "Loading"), "After 0 s the page still does not show \"Done\"." + tail);
  EXPECT_EQ(wait_timed_out(wait_goal(args), "Done Loading"), "After 0 s the page still shows \"Loading\"." + tail);
  args = Json{{"gone", "Spinner"}, {"seconds", 2.5}};
  EXPECT_EQ(wait_timed_out(wait_goal(args), "Spinner"), "After 2.5 s the page still shows \"Spinner\"." + tail);
}

}  // namespace
}  // namespace zolt::agent_browser
