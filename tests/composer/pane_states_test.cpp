// Pane states: what the page reads of each pane's composer and BRINDAXEL run, for panes bound to an
// agent, to a plain shell, to a removed terminal, or to nothing.
#include <gtest/gtest.h>

#include <thread>

#include "composer/bindings.h"
#include "composer/composer_state.h"
#include "composer/pane_states.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "terminals/control.h"
#include "terminals/spawn.h"

namespace zolt::composer {
namespace {

using namespace std::chrono_literals;

// Sets up panes in different conditions and checks the JSON that the pane_states command answers
// for them. A condition is built from up to three sources: message rows written straight into the
// store, a binding made with composer_bind, and a real terminal started by spawn. The pane helper
// then runs the command for one target and hands back its entry. The sources share the state
// inside the harness h, so a terminal has to be spawned before its id can be bound.
class PaneStatesTest : public ::testing::Test {
 protected:
  // The body runs before the member h is destroyed, so the terminal table is still there to work
  // on. Ids are gathered in a first pass, so nothing is removed while the listing is being walked.
  ~PaneStatesTest() override {
    std::vector<std::uint32_t> ids;
    for (const auto& info : terminals::terminal_infos(*h.state->terminals)) ids.push_back(info.id);
    for (const auto id : ids) (void)terminals::terminal_remove(h.state->terminals, id, nullptr);
  }

  std::uint32_t spawn(const std::string& program, std::vector<std::string> args, std::optional<std::string> agent_id) {
    terminals::TerminalSpawnRequest request;
    request.program = program;
    request.args = std::move(args);
    request.cwd = "/tmp";
    request.title = "t";
    request.agent = agent_id.has_value();
    request.agent_id = std::move(agent_id);
    auto info = terminals::spawn_terminal(
        h.state->terminals, [this] { return h.state->take_session_id(); }, std::move(request), std::nullopt,
        std::nullopt);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. A failed
    // spawn is reported and gives id 0.
    EXPECT_TRUE(info.has_value());
    return info ? info->id : 0;
  }

  void bind(const std::string& target, std::uint32_t id) {
    h.ok("composer_bind", {{"target", target}, {"sessionId", id}});
  }

  // Adds a message straight into the store in `state`, changed at `updated_ms`.
  void add_message(const std::string& target, const std::string& state, std::int64_t updated_ms) {
    // The lock lives until the helper returns, so it is released before a test runs its next
    // command. Position and creation time are the same for these rows, leaving the id and
    // updated_ms to tell them apart in a sorted history.
    auto conn = h.state->db->lock();
    auto insert = conn->prepare(
        "INSERT INTO composer_messages (target, text, position, state, interrupt, created_ms, updated_ms) "
        "VALUES (?1, 'm', 1, ?2, 0, 1, ?3)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(target, state, updated_ms).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }

  Json pane(const std::string& target) { return h.ok("pane_states", {{"targets", {target}}})[0]; }

  zolt::test::CommandHarness h;
};

TEST_F(PaneStatesTest, BindingsAgentsAndShells) {
  add_message("never-bound", "pending", 5);
  add_message("never-bound", "sent", 6);
  h.ok("composer_pause", {{"target", "never-bound"}, {"paused", true}});
  const Json unbound = pane("never-bound");
  EXPECT_EQ(unbound["target"], "never-bound");
  EXPECT_TRUE(unbound["brindo"].is_null());
  const Json& composer = unbound["composer"];
  EXPECT_TRUE(composer["sessionId"].is_null());
  EXPECT_TRUE(composer["engine"].is_null());
  EXPECT_FALSE(composer["running"].get<bool>());
  EXPECT_TRUE(composer["screen"].is_null());
  EXPECT_TRUE(composer["paused"].get<bool>());
  // Of the two rows added, the pending one is listed here and the sent one falls into the history.
  EXPECT_EQ(composer["pending"].size(), 1u);
  EXPECT_EQ(composer["history"].size(), 1u);
  EXPECT_TRUE(composer["hold"].is_null());
  std::vector<std::string> keys;
  for (const auto& item : composer.items()) keys.push_back(item.key());
  // Comparing vectors makes the order count as well as the names. The order is not alphabetical,
  // so Json has to keep keys as they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"target", "sessionId", "engine", "running", "paused", "pending", "history",
                                            "screen", "hold"}));

  const std::uint32_t shell = spawn("/bin/sh", {}, std::nullopt);
  bind("shell-pane", shell);
  const Json shell_pane = pane("shell-pane")["composer"];
  EXPECT_EQ(shell_pane["sessionId"], shell);
  EXPECT_TRUE(shell_pane["engine"].is_null());
  EXPECT_TRUE(shell_pane["running"].get<bool>());
  // A live terminal without an engine still gets a screen object, with state unknown and a reason.
  // Null is kept for a pane with no terminal to read.
  EXPECT_EQ(shell_pane["screen"], (Json{{"state", "unknown"}, {"reason", "no screen signatures for this engine"}}));

  const std::uint32_t agent =
      spawn(std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/claude", {}, std::string("claude"));
  bind("agent-pane", agent);
  Json agent_pane;
  // The agent needs time to draw its prompt, so the pane is polled up to 200 times with 50 ms
  // between, about ten seconds. The last answer stays in agent_pane for the checks below.
  for (int i = 0; i < 200; ++i) {
    agent_pane = pane("agent-pane")["composer"];
    if (agent_pane["screen"].is_object() && agent_pane["screen"]["state"] == "prompt") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(agent_pane["engine"], "claude");
  EXPECT_EQ(agent_pane["screen"]["state"], "prompt") << agent_pane.dump();

  // A terminal removed from the table keeps the binding's id but shows nothing of the agent.
  ASSERT_TRUE(terminals::terminal_remove(h.state->terminals, agent, nullptr).has_value());
  const Json removed = pane("agent-pane")["composer"];
  EXPECT_EQ(removed["sessionId"], agent);
  EXPECT_TRUE(removed["engine"].is_null());
  EXPECT_TRUE(removed["screen"].is_null());
  EXPECT_FALSE(removed["running"].get<bool>());
}

TEST_F(PaneStatesTest, HistoryHoldsTheFiftyMostRecentlyChanged) {
  // Times run from 1001 to 1060, and the failed row added next makes 61 rows for 50 places. The
  // failed row comes first, then row 60 down to row 12, so the last id is 60 - 48 = 12 when
  // counted from the first row.
  for (int i = 1; i <= 60; ++i) add_message("busy", i % 3 == 0 ? "cancelled" : "sent", 1000 + i);
  add_message("busy", "failed", 1060);  // the same time as the newest: the larger id comes first
  const Json history = pane("busy")["composer"]["history"];
  ASSERT_EQ(history.size(), 50u);
  EXPECT_EQ(history[0]["state"], "failed");
  EXPECT_GT(history[0]["id"].get<std::int64_t>(), history[1]["id"].get<std::int64_t>());
  for (std::size_t i = 1; i + 1 < history.size(); ++i) {
    EXPECT_GT(history[i]["id"].get<std::int64_t>(), history[i + 1]["id"].get<std::int64_t>());
  }
  EXPECT_EQ(history[49]["id"], history[1]["id"].get<std::int64_t>() - 48);
}

TEST_F(PaneStatesTest, HoldNoteComesAndGoes) {
  composer_set_note(h.state->composer, "held", std::string_view("the agent is working"));
  EXPECT_EQ(pane("held")["composer"]["hold"], "the agent is working");
  composer_set_note(h.state->composer, "held", std::nullopt);
  EXPECT_TRUE(pane("held")["composer"]["hold"].is_null());
}

TEST_F(PaneStatesTest, ManyPanesInOneCall) {
  EXPECT_EQ(h.ok("pane_states", {{"targets", Json::array()}}), Json::array());
  Json targets = Json::array();
  for (int i = 0; i < 64; ++i) targets.push_back("p" + std::to_string(i));
  const Json answer = h.ok("pane_states", {{"targets", targets}});
  ASSERT_EQ(answer.size(), 64u);
  EXPECT_EQ(answer[63]["target"], "p63");
  // The 64 targets above are the largest call accepted; this one makes 65.
  targets.push_back("p64");
  EXPECT_EQ(h.fails("pane_states", {{"targets", targets}}, "InvalidInput"), "invalid input: at most 64 panes per call");
  // One bad target fails the whole call.
  EXPECT_EQ(h.fails("pane_states", {{"targets", {"fine", "not fine"}}}, "InvalidInput"),
            "invalid input: not a composer target: not fine");
}

}  // namespace
}  // namespace zolt::composer
