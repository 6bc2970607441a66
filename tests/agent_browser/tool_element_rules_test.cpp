// The element and input tools' pure parts: choosing, typing and scrolling sentences and parameters.
#include "agent_browser/tool_element_rules.h"

#include <gtest/gtest.h>

namespace zolt::agent_browser {
namespace {

// The first flag tells typed from cleared, the second adds the Enter part, and the four cases
// cover each combination.
TEST(ElementRules, TypedSentences) {
  EXPECT_EQ(typed_sentence("textbox \"Name\"", true, false), "Typed into textbox \"Name\".");
  EXPECT_EQ(typed_sentence("textbox \"Name\"", true, true), "Typed into textbox \"Name\" and pressed Enter.");
  EXPECT_EQ(typed_sentence("textbox \"Name\"", false, true), "Cleared textbox \"Name\" and pressed Enter.");
  EXPECT_EQ(typed_sentence("textbox \"Name\"", false, false), "Cleared textbox \"Name\".");
}

TEST(ElementRules, WantedValuesKeepOnlyStrings) {
  // The number 3 is dropped, while " RED " keeps its spaces and capitals: nothing is trimmed or
  // folded at this step.
  EXPECT_EQ(wanted_values(Json{{"values", {" RED ", 3, "blue"}}}), Json::array({" RED ", "blue"}));
  // A missing list, a bare string, an empty list and a list without strings all give no value, so
  // a caller has one case to handle.
  for (const Json& args : {Json::object(), Json{{"values", "red"}}, Json{{"values", Json::array()}},
                           Json{{"values", {1, 2}}}}) {
    EXPECT_FALSE(wanted_values(args)) << args.dump();
  }
}

TEST(ElementRules, ChoosingSentenceOrTheListsOptions) {
  EXPECT_EQ(choosing_sentence("combobox \"Colour\"", Json{{"ok", true}, {"chosen", {"Red"}}}),
            "Chose \"Red\" in combobox \"Colour\".");
  EXPECT_EQ(choosing_sentence("listbox \"Sizes\"", Json{{"ok", true}, {"chosen", {"S", "M"}}}),
            "Chose \"S\", \"M\" in listbox \"Sizes\".");
  // A failed choice is an error that lists the real options, so the agent can choose again.
  const auto none = choosing_sentence("combobox \"Colour\"", Json{{"ok", false}, {"options", {"Red", "Green"}}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "None of those is an option of combobox \"Colour\". Its options: \"Red\", \"Green\".");
}

TEST(ElementRules, ScrollPlanAndWheel) {
  struct Case {
    Json args;
    bool up;
    double screens;
  };
  // "UP" is not recognised and scrolls down, 50 and 0 are pulled to the limits 10 and 0.1, and the
  // text "3" counts as no number, which gives 1.
  const Case cases[] = {
      {Json::object(), false, 1},       {Json{{"direction", "up"}}, true, 1},   {Json{{"direction", "UP"}}, false, 1},
      {Json{{"screens", 50}}, false, 10}, {Json{{"screens", 0}}, false, 0.1}, {Json{{"screens", "3"}}, false, 1},
  };
  for (const auto& c : cases) {
    const ScrollPlan plan = scroll_plan(c.args);
    EXPECT_EQ(plan.up, c.up) << c.args.dump();
    EXPECT_DOUBLE_EQ(plan.screens, c.screens) << c.args.dump();
  }
  const Json metrics{{"cssLayoutViewport", {{"clientWidth", 1000}, {"clientHeight", 800}}}};
  // The wheel turns at the middle of the view, and a screen is 85% of its height: 2 * 800 * 0.85 =
  // 1360, negative for up.
  const Json wheel = wheel_params(ScrollPlan{true, 2}, metrics);
  EXPECT_EQ(wheel["type"], "mouseWheel");
  EXPECT_DOUBLE_EQ(wheel["x"].get<double>(), 500);
  EXPECT_DOUBLE_EQ(wheel["y"].get<double>(), 400);
  EXPECT_DOUBLE_EQ(wheel["deltaY"].get<double>(), -2 * 800 * 0.85);
  // Without metrics a view of 800 by 600 is assumed, so one screen down is 510.
  const Json fallback = wheel_params(ScrollPlan{false, 1}, Json::object());
  EXPECT_DOUBLE_EQ(fallback["x"].get<double>(), 400);
  EXPECT_DOUBLE_EQ(fallback["y"].get<double>(), 300);
  EXPECT_DOUBLE_EQ(fallback["deltaY"].get<double>(), 600 * 0.85);
}

TEST(ElementRules, PositionSentence) {
  // The values are scroll position, view height and page height; the lower edge is 510 + 600 =
  // 1110.
  EXPECT_EQ(position_sentence(Json{{"result", {{"value", {510, 600, 3000}}}}}),
            " The pane shows 510 to 1110 px of the page's 3000 px.");
  // A malformed list counts as a whole: even the usable 1.5 is given up and zeros are shown.
  EXPECT_EQ(position_sentence(Json{{"result", {{"value", {1.5, "x"}}}}}), " The pane shows 0 to 0 px of the page's 0 px.");
}

}  // namespace
}  // namespace zolt::agent_browser
