#include "agent_browser/call_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent_browser/event_log.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/command_harness.h"

namespace zolt::agent_browser {
namespace {

class CallEntryTest : public ::testing::Test, public test::CommandHarness {
 protected:
  // tok-a has a pane and tok-b has none; the failure tests depend on this difference.
  CallEntryTest() {
    add("tok-a", "Claude Code", "pane-1");
    add("tok-b", "Codex", std::nullopt);
  }
  // Takes registry_lock for the write. The fixed session 3 is the number the failure event is
  // later checked for.
  void add(const std::string& token, const std::string& name, std::optional<std::string> pane, bool stopped = false) {
    std::lock_guard lock(state->agent_browser->registry_lock);
    state->agent_browser->registry[token] = AgentBrowserEntry{token, name, "claude", std::move(pane), 3, stopped};
  }
  // Takes Json and not a bool so that a test can store the string "false" too. The ASSERT leaves
  // just this helper, not the test that called it.
  void set_control(const Json& value) {
    auto connection = state->db->lock();
    ASSERT_TRUE(store::settings_store(*connection, "user", "browser.agentControl", value));
  }
  // An empty content list gives "", since front() on an empty vector is undefined.
  static std::string text_of(const ToolResult& result) {
    return result.content.empty() ? "" : result.content.front().value("text", "");
  }
  std::vector<std::string> runs;
  BrowserToolRunner recording = [this](BrowserToolCall& call, std::string_view name, const Json&) -> ToolOutcome {
    runs.push_back(call.name + " " + std::string(name));
    return ToolContent{text_block("done")};
  };
  // Two sentences on purpose: the event shows the first, while the audit row keeps both.
  BrowserToolRunner failing = [](BrowserToolCall&, std::string_view, const Json&) -> ToolOutcome {
    return std::unexpected(
        std::string("The page did not answer in time (a dialog of its own may be open: the user "
                    "has to close it). Try again later."));
  };
};

TEST_F(CallEntryTest, RefusalsComeBeforeTheToolRunsAndAreNotAudited) {
  const std::string turned_off =
      "The user turned off agents' use of the browser in ZOLTMIRVA (setting browser.agentControl). Do not use the "
      "browser tools unless the user turns it on again.";
  const std::string stopped =
      "The user took your Browser pane back and stopped your use of the browser. Do not use the browser tools again "
      "unless the user asks you to.";
  add("tok-stopped", "Stopped agent", "pane-2", true);

  // tok-a is registered and not stopped, so nothing but the setting can refuse this call.
  set_control(false);
  auto result = call_browser_tool(state, "tok-a", "browser_snapshot", Json::object(), recording);
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(text_of(result), turned_off);

  set_control("false");  // only a JSON false turns the tools off
  // Getting the unknown-agent text, and not the turned-off one, proves that the string "false" let
  // the call past the setting.
  result = call_browser_tool(state, "never-registered", "browser_snapshot", Json::object(), recording);
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(text_of(result), "ZOLTMIRVA does not know this agent.");
  result = call_browser_tool(state, "tok-stopped", "browser_snapshot", Json::object(), recording);
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(text_of(result), stopped);

  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(audit_rows().empty());
}

TEST_F(CallEntryTest, ASuccessfulCallIsAuditedWithWhatWasAskedButNeverTheText) {
  AgentBrowserEvents events;
  const auto result = call_browser_tool(state, "tok-a", "browser_type",
                                        Json{{"ref", "e12"}, {"text", "héllo"}, {"submit", true}}, recording);
  EXPECT_FALSE(result.is_error);
  EXPECT_EQ(text_of(result), "done");
  EXPECT_EQ(runs, std::vector<std::string>{"Claude Code browser_type"});
  // "héllo" counts as 5 although it takes six bytes in UTF-8: the row gives characters. submit is
  // left out of the row.
  EXPECT_EQ(audit_rows(), std::vector<std::string>{"browser.agent|pane-1|Claude Code: type ref=e12 5 characters"});
  EXPECT_TRUE(events.events().empty());
}

TEST_F(CallEntryTest, AFailureOnAPaneIsShownToTheUserInShortAndAuditedWithTheRefusal) {
  AgentBrowserEvents events;
  const auto result =
      call_browser_tool(state, "tok-a", "browser_click", Json{{"ref", "e3"}, {"element", "Save"}}, failing);
  EXPECT_TRUE(result.is_error);
  EXPECT_TRUE(text_of(result).starts_with("The page did not answer in time"));
  const auto shown = events.events();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["kind"], "action");
  EXPECT_EQ(shown[0]["pane"], "pane-1");
  EXPECT_EQ(shown[0]["session"], 3);
  EXPECT_EQ(shown[0]["name"], "Claude Code");
  // The first sentence without its full stop, after "Could not: "; "Try again later." is dropped.
  EXPECT_EQ(shown[0]["text"],
            "Could not: The page did not answer in time (a dialog of its own may be open: the user has to close it)");
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            "browser.agent|pane-1|Claude Code: click ref=e3 element=Save (refused: The page did not answer in time (a "
            "dialog of its own may be open: the user has to close it). Try again later.)");
}

TEST_F(CallEntryTest, AFailureWithoutAPaneShowsNothingAndIsAuditedWithoutATarget) {
  AgentBrowserEvents events;
  const auto result = call_browser_tool(state, "tok-b", "browser_click", Json{{"ref", "e3"}}, failing);
  EXPECT_TRUE(result.is_error);
  EXPECT_TRUE(events.events().empty());
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  // "-" fills the target column when the call has no pane.
  EXPECT_TRUE(rows[0].starts_with("browser.agent|-|Codex: click ref=e3 (refused: ")) << rows[0];
}

TEST_F(CallEntryTest, APaneTheRunnerOpensCarriesTheFailure) {
  AgentBrowserEvents events;
  const BrowserToolRunner opens_then_fails = [](BrowserToolCall& call, std::string_view, const Json&) -> ToolOutcome {
    // The call is passed by reference, so a pane set here is the one used after the run: tok-b was
    // registered without any, yet the event and the audit row name pane-new.
    call.pane = "pane-new";
    return std::unexpected(std::string("The page could not be opened."));
  };
  call_browser_tool(state, "tok-b", "browser_navigate", Json{{"url", "example.org"}}, opens_then_fails);
  const auto shown = events.events();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["pane"], "pane-new");
  EXPECT_EQ(shown[0]["text"], "Could not: The page could not be opened");
  EXPECT_EQ(audit_rows(), std::vector<std::string>{"browser.agent|pane-new|Codex: navigate url=example.org (refused: "
                                                   "The page could not be opened.)"});
}

TEST_F(CallEntryTest, OneAgentsCallsRunOneAfterAnotherWhileTwoAgentsOverlap) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const BrowserToolRunner slow = [&](BrowserToolCall&, std::string_view, const Json&) -> ToolOutcome {
    const int now = ++running;
    // Raises most to now unless another thread already stored as much. A failed exchange reloads
    // seen, so the test is repeated on the fresh value: with most 1 and now 2 it stores 2 and
    // stops.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Long enough for the other threads to arrive while this one is inside; without the pause two
    // agents could miss each other and the expected 2 would not be reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    --running;
    return ToolContent{};
  };
  const auto run_all = [&](std::vector<std::string> tokens) {
    most = 0;
    std::vector<std::thread> threads;
    for (const auto& token : tokens) {
      threads.emplace_back([&, token] { call_browser_tool(state, token, "browser_wait", Json::object(), slow); });
    }
    // Every thread is joined before most is read, which also brings running back to 0 for the next
    // round.
    for (auto& thread : threads) thread.join();
    return most.load();
  };
  EXPECT_EQ(run_all({"tok-a", "tok-a", "tok-a"}), 1);
  EXPECT_EQ(run_all({"tok-a", "tok-b"}), 2);
}

TEST(BrowserCallAskedTest, NamesTheShortArgumentsInTheirOrder) {
  // The order comes from the function and not from the object: text is written first in the first
  // case, yet ref leads. Text shows up as its length, here 6 for "secret". Values that are not
  // strings (url 5, text 12) and screens are left out, and an array leaves the bare tool name.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"text", "secret"}, {"ref", "e12"}}, "type ref=e12 6 characters"},
      {Json{{"direction", "down"}, {"screens", 2}, {"ref", "e1"}}, "type ref=e1 direction=down"},
      {Json{{"key", "Control+A"}, {"url", 5}}, "type key=Control+A"},
      {Json{{"text", 12}}, "type"},
      {Json::array(), "type"},
  };
  for (const auto& [arguments, asked] : cases) EXPECT_EQ(browser_call_asked("browser_type", arguments), asked);
  // Both prefixes come off: the name is go, not browser_go.
  EXPECT_EQ(browser_call_asked("browser_browser_go", Json{{"action", "back"}}), "go action=back");
}

}  // namespace
}  // namespace zolt::agent_browser
