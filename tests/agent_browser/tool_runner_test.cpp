// The tool runner's checks that come before any page is touched: the tools that need the agent's pane
// say how to get one, browser_navigate refuses what is not a web address, and names are exact.
#include "agent_browser/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt::agent_browser {
namespace {

BrowserToolCall call_without_pane() {
  BrowserToolCall call;
  call.token = "t";
  call.name = "Claude Code";
  call.agent = "claude";
  return call;
}

TEST(ToolRunner, EveryToolButNavigateNeedsAPaneFirst) {
  const char* tools[] = {"browser_go",    "browser_snapshot", "browser_click",  "browser_type",
                         "browser_select", "browser_press_key", "browser_hover", "browser_scroll",
                         "browser_wait",  "browser_screenshot", "browser_console"};
  for (const char* tool : tools) {
    BrowserToolCall call = call_without_pane();
    // Even with arguments that are wrong, the missing pane is what the agent hears first.
    const auto outcome = run_browser_tool(call, tool, Json{{"ref", 5}, {"key", "NoSuchKey"}});
    ASSERT_FALSE(outcome) << tool;
    EXPECT_EQ(outcome.error(), "No page is open for you yet: open one with browser_navigate.") << tool;
  }
}

TEST(ToolRunner, NavigateChecksTheAddressBeforeAskingForAPane) {
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {Json::object(), "url is missing."},
      {Json{{"url", 42}}, "url is missing."},
      {Json{{"url", " "}}, "Give the address to open."},
      {Json{{"url", "file:///etc/passwd"}}, "Only http and https pages open in the Browser pane, not file: addresses."},
      {Json{{"url", "javascript:alert(1)"}},
       "Only http and https pages open in the Browser pane, not javascript: addresses."},
  };
  for (const auto& c : cases) {
    BrowserToolCall call = call_without_pane();
    const auto outcome = run_browser_tool(call, "browser_navigate", c.args);
    ASSERT_FALSE(outcome) << c.args.dump();
    EXPECT_EQ(outcome.error(), c.error) << c.args.dump();
    EXPECT_FALSE(call.pane) << "no pane was asked for";
  }
}

TEST(ToolRunner, NamesMatchExactly) {
  BrowserToolCall call = call_without_pane();
  const auto outcome = run_browser_tool(call, "Browser_Snapshot", Json::object());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "There is no browser tool named Browser_Snapshot.");
}

}  // namespace
}  // namespace zolt::agent_browser
