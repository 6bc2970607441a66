/*
 * Calls the three agent_browser commands through the harness. Listing and stopping work on
 * registry entries that the fixture adds, and a stop is also checked by its audit row and its
 * event. Answering works on asks instead: open_ask_register hands out a number and a future, and
 * agent_browser_answer with that number completes the future.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/event_log.h"
#include "support/command_harness.h"

namespace zolt::agent_browser {
namespace {

class AgentBrowserCommandsTest : public ::testing::Test, public test::CommandHarness {
 protected:
  void add(const std::string& token, const std::string& name, std::optional<std::string> pane,
           std::optional<std::uint32_t> session = std::nullopt) {
    std::lock_guard lock(state->agent_browser->registry_lock);
    state->agent_browser->registry[token] = AgentBrowserEntry{token, name, "codex", std::move(pane), session, false};
  }
  bool stopped(const std::string& token) {
    std::lock_guard lock(state->agent_browser->registry_lock);
    // at() throws for a token that was not added, so a mistyped token fails the test instead of
    // reading as not stopped.
    return state->agent_browser->registry.at(token).stopped;
  }
};

TEST_F(AgentBrowserCommandsTest, PanesListsAgentsWithAPaneInByteOrder) {
  EXPECT_EQ(ok("agent_browser_panes"), Json::array());
  add("t1", "Nine", "a9", 4);
  add("t2", "Ten", "a10");
  add("t3", "Paneless", std::nullopt);
  // "a10" comes before "a9" because the bytes are compared and '1' is below '9'. The agent without
  // a pane is missing, and a missing session is written as null.
  EXPECT_EQ(ok("agent_browser_panes").dump(), R"([{"pane":"a10","session":null,"name":"Ten","stopped":false},)"
                                              R"({"pane":"a9","session":4,"name":"Nine","stopped":false}])");
}

TEST_F(AgentBrowserCommandsTest, StopTakesThePaneFromEveryAgentOnItWithOneRowAndOneEvent) {
  add("t1", "One", "shared");
  add("t2", "Two", "shared");
  add("t3", "Three", "other");
  AgentBrowserEvents events;
  EXPECT_EQ(ok("agent_browser_stop", {{"pane", "shared"}, {"stopped", true}}), true);
  EXPECT_TRUE(stopped("t1"));
  EXPECT_TRUE(stopped("t2"));
  EXPECT_FALSE(stopped("t3"));
  // Two agents were stopped, but the row and the event belong to the pane, so there is one of
  // each.
  EXPECT_EQ(audit_rows(), std::vector<std::string>{"browser.agent|shared|the user took the pane back"});
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0], (Json{{"kind", "stopped"}, {"pane", "shared"}, {"stopped", true}}));

  EXPECT_EQ(ok("agent_browser_stop", {{"pane", "shared"}, {"stopped", false}}), true);
  EXPECT_FALSE(stopped("t1"));
  EXPECT_EQ(audit_rows().back(), "browser.agent|shared|the user gave the pane back to its agent");

  // A pane that no agent holds gives false and leaves no trace: both counts below stay at 2.
  EXPECT_EQ(ok("agent_browser_stop", {{"pane", "nobody's"}, {"stopped", true}}), false);
  EXPECT_EQ(audit_rows().size(), 2u);
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_FALSE(call("agent_browser_stop", {{"pane", "shared"}}).ok);  // "stopped" is required
}

TEST_F(AgentBrowserCommandsTest, AnswerDeliversAPaneOrAnErrorOnce) {
  struct Case {
    const char* name;
    Json args;  // "ask" is added
    // nullopt marks an answer that must be refused as invalid input.
    std::optional<OpenPaneAnswer> delivered;
  };
  const std::string long_pane(200, 'p');
  const std::string long_error(400, 'e');
  // The limits are tried on both sides: a pane of 200 bytes passes and one of 201 is refused,
  // while an error of 400 is cut to 300. A pane of blanks is refused, but " pane-2 " arrives with
  // its spaces. With an error present the pane is dropped.
  const std::vector<Case> cases = {
      {"pane", {{"pane", "pane-1"}, {"created", true}}, OpenPaneAnswer{std::nullopt, "pane-1", true}},
      {"created absent", {{"pane", " pane-2 "}}, OpenPaneAnswer{std::nullopt, " pane-2 ", false}},
      {"200 bytes", {{"pane", long_pane}}, OpenPaneAnswer{std::nullopt, long_pane, false}},
      {"error wins", {{"pane", "pane-1"}, {"error", "no room"}}, OpenPaneAnswer{"no room", "", false}},
      {"long error", {{"error", long_error}}, OpenPaneAnswer{std::string(300, 'e'), "", false}},
      {"201 bytes", {{"pane", long_pane + "p"}}, std::nullopt},
      {"blank pane", {{"pane", "   "}}, std::nullopt},
      {"nothing", Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto [ask, future] = open_ask_register(*state->agent_browser);
    Json args = c.args;
    args["ask"] = ask;
    if (!c.delivered) {
      EXPECT_EQ(fails("agent_browser_answer", args, "InvalidInput"),
                "invalid input: an answer names a pane or an error")
          << c.name;
      // No valid answer follows for this ask, so it is removed by hand before the next case.
      open_ask_forget(*state->agent_browser, ask);
      continue;
    }
    EXPECT_EQ(ok("agent_browser_answer", args), true) << c.name;
    // Checked before get(), which would block for good if the answer had not been delivered.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
    const auto got = future.get();
    EXPECT_EQ(got.error, c.delivered->error) << c.name;
    EXPECT_EQ(got.pane, c.delivered->pane) << c.name;
    EXPECT_EQ(got.created, c.delivered->created) << c.name;
    // A second answer finds nobody waiting.
    EXPECT_EQ(ok("agent_browser_answer", args), false) << c.name;
  }
  EXPECT_EQ(ok("agent_browser_answer", {{"ask", 424242}, {"pane", "p"}}), false);
  EXPECT_FALSE(call("agent_browser_answer", {{"ask", -1}, {"pane", "p"}}).ok);  // not an ask number
}

}  // namespace
}  // namespace zolt::agent_browser
