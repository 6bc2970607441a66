/*
 * Checks the state that the browser tools share: short summaries of actions, asks to open a pane,
 * the registry of agents, the port and the user's switch. An ask gets a number and a future, and
 * whoever answers by that number makes the future ready. Most tests need just a fresh state
 * object; the last one uses the command harness because the switch is stored in the database.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/command_harness.h"

namespace zolt::agent_browser {
namespace {

TEST(ActionSummaryTest, KeepsTheFirstSentenceOrLineWithoutItsFullStops) {
  // The text ends at the first line break or at a full stop followed by a space, whichever comes
  // first. Full stops at the end are then dropped, and the rest is limited to 160 characters. The
  // stop in "v1.2" has no space after it, so it ends nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Clicked the button. Then the page changed.", "Clicked the button"},
      {"First line\nSecond line. More", "First line"},
      {"Windows line\r\nnext", "Windows line"},
      {"The page did not answer in time (a dialog of its own may be open: the user has to close it).",
       "The page did not answer in time (a dialog of its own may be open: the user has to close it)"},
      {"Several stops...", "Several stops"},
      {"v1.2 is out", "v1.2 is out"},
      {"", ""},
      {std::string(300, 'x'), std::string(160, 'x')},
  };
  for (const auto& [text, summary] : cases) EXPECT_EQ(action_summary(text), summary) << text;
}

TEST(ActionSummaryTest, CutsByCharactersNeverInsideOne) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "é";
  const std::string summary = action_summary(text);
  EXPECT_EQ(summary.size(), 320u);  // 160 characters of two bytes each
  // The four characters kept take 1, 2, 3 and 4 bytes, so a cut counted in bytes would fall inside
  // one of them.
  EXPECT_EQ(first_characters("aé€😀b", 4), "aé€😀");
}

TEST(OpenAsksTest, NumbersStartAtOneAndNeverRepeatAcrossThreads) {
  AgentBrowserState state;
  auto [first, first_future] = open_ask_register(state);
  EXPECT_EQ(first, 1u);
  // Sized before the threads start, and each thread writes only its own element, so the vector
  // needs no lock.
  std::vector<std::uint64_t> numbers(64);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The index is captured by value; by reference, a thread could read it after the loop had
    // moved on.
    threads.emplace_back([&state, &numbers, i] { numbers[i] = open_ask_register(state).first; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::uint64_t>(numbers.begin(), numbers.end()).size(), numbers.size());
  // With 1 already taken, 64 more asks run from 2 to 65, so a highest number of 65 means that none
  // was skipped.
  EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 65u);
}

TEST(OpenAsksTest, AnAskTakesOneAnswerAndAForgottenAskNone) {
  AgentBrowserState state;
  auto [ask, future] = open_ask_register(state);
  EXPECT_TRUE(open_ask_answer(state, ask, OpenPaneAnswer{std::nullopt, "pane-1", true}));
  // Waiting zero seconds only looks at the state. Stopping here on failure keeps get() below from
  // blocking for good.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const OpenPaneAnswer answer = future.get();
  EXPECT_EQ(answer.pane, "pane-1");
  EXPECT_TRUE(answer.created);
  EXPECT_FALSE(answer.error);
  // The first answer used up the ask, so a second one is turned down.
  EXPECT_FALSE(open_ask_answer(state, ask, OpenPaneAnswer{"again", "", false}));

  auto [later, later_future] = open_ask_register(state);
  open_ask_forget(state, later);
  EXPECT_FALSE(open_ask_answer(state, later, OpenPaneAnswer{std::nullopt, "pane-2", false}));
  // A number that was never given out is refused just like a forgotten one.
  EXPECT_FALSE(open_ask_answer(state, 999, OpenPaneAnswer{std::nullopt, "pane-2", false}));
}

TEST(RegistryTest, BindSessionAndUnregisterTouchOnlyKnownTokens) {
  AgentBrowserState state;
  state.registry["t1"] = AgentBrowserEntry{"t1", "Claude Code", "claude", std::nullopt, std::nullopt, false};
  agent_pane_bind(state, "nobody", "pane-9");
  agent_browser_set_session(state, "nobody", 4);
  // An unknown token must not create an entry, as a plain operator[] on the map would. This is
  // checked before the lookups below, which use operator[] themselves.
  EXPECT_EQ(state.registry.size(), 1u);
  EXPECT_FALSE(state.registry["t1"].pane);

  agent_pane_bind(state, "t1", "pane-1");
  // A later bind replaces the earlier pane.
  agent_pane_bind(state, "t1", "pane-2");
  agent_browser_set_session(state, "t1", 7);
  EXPECT_EQ(state.registry["t1"].pane, "pane-2");
  EXPECT_EQ(state.registry["t1"].session, 7u);

  EXPECT_TRUE(browser_token_known(state, "t1"));
  // A shorter and a longer relative of "t1" show that the whole token must match.
  EXPECT_FALSE(browser_token_known(state, "t"));
  EXPECT_FALSE(browser_token_known(state, "t10"));
  // Put in by hand to show that unregistering also removes the token's call lock.
  state.call_locks["t1"] = std::make_shared<std::mutex>();
  agent_browser_unregister(state, "t1");
  EXPECT_FALSE(browser_token_known(state, "t1"));
  EXPECT_TRUE(state.call_locks.empty());
}

TEST(PortCellTest, IsFilledOnce) {
  PortCell cell;
  EXPECT_FALSE(cell.get());
  EXPECT_TRUE(cell.fill(0));
  // Zero counts as a filled value and differs from the empty cell, so the later fill is refused
  // and changes nothing.
  EXPECT_EQ(cell.get(), 0);
  EXPECT_FALSE(cell.fill(4000));
  EXPECT_EQ(cell.get(), 0);
}

TEST(AgentControlTest, OnlyAJsonFalseTurnsTheToolsOff) {
  test::CommandHarness harness;
  const std::vector<std::pair<std::optional<Json>, bool>> cases = {
      {std::nullopt, true}, {Json(false), false}, {Json("false"), true}, {Json(0), true}, {Json(true), true}};
  for (const auto& [value, on] : cases) {
    {
      // The inner block gives the connection back before the setting is read. Each round
      // overwrites the value of the one before.
      auto connection = harness.state->db->lock();
      ASSERT_TRUE(store::settings_store(*connection, "user", "browser.agentControl", value));
    }
    EXPECT_EQ(browser_agent_control(*harness.state), on) << (value ? value->dump() : "unset");
  }
}

}  // namespace
}  // namespace zolt::agent_browser
