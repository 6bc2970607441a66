/*
 * Launches agents in a terminal through agent_launch and checks what the recording agent was
 * given: its arguments and the token in its environment. Each successful launch with the tools on
 * adds a registry entry under its token, and the end of the terminal removes it, so the tests poll
 * until the registry is empty. The last two tests cover launches that must leave no entry at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "agent_browser/agent_browser_state.h"
#include "agents/launch_fixture.h"
#include "store/database.h"
#include "store/settings.h"

namespace zolt::agent_browser {
namespace {

// agent_launch through the dispatcher with the tool server's port recorded: the fake agent records how
// it was started.
class BrowserLaunchTest : public ::testing::Test, public test::LaunchFixture {
 protected:
  BrowserLaunchTest() {
    install("claude");
    install("codex");
    // A token the program itself was started with never reaches an agent.
    env.set("ZOLT_BROWSER_TOKEN", "inherited-token");
    state->agent_browser->port.fill(41999);
  }
  static Json launch_args(const std::string& agent, Json extra = Json::object()) {
    Json args{{"agentId", agent}, {"cols", 100}, {"rows", 30}, {"resume", false}, {"onEvent", "__CHANNEL__:1"}};
    // Extra values are written over the defaults, so a test can add a task or replace a field.
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  std::size_t registered() {
    std::lock_guard lock(state->agent_browser->registry_lock);
    return state->agent_browser->registry.size();
  }
  bool wait_unregistered() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // registered() takes and drops the lock on every pass; holding it through the sleep would keep
    // the revocation from removing the entry.
    while (registered() != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return registered() == 0;
  }
  static bool has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
  }
};

TEST_F(BrowserLaunchTest, ClaudeInATerminalGetsTheToolsAndATokenThatEndsWithIt) {
  const Json info = ok("agent_launch", launch_args("claude"));
  const auto run = recorded();
  const std::string config = data.path() + "/mcp/zoltmirva-browser-41999.json";
  EXPECT_TRUE(has(run.args, "--mcp-config=" + config));
  EXPECT_TRUE(has(run.args,
                  "--allowedTools=mcp__zoltmirva__browser_snapshot,mcp__zoltmirva__browser_wait,"
                  "mcp__zoltmirva__browser_screenshot,mcp__zoltmirva__browser_console"));
  ASSERT_TRUE(run.env.contains("ZOLT_BROWSER_TOKEN"));
  const std::string token = run.env.at("ZOLT_BROWSER_TOKEN");
  EXPECT_EQ(token.size(), 32u);
  // The constructor put "inherited-token" into the environment, so this shows that the launch
  // replaced it and did not pass it on.
  EXPECT_NE(token, "inherited-token");
  // The agent has exited: its terminal's end revoked the token.
  EXPECT_TRUE(wait_unregistered());
  EXPECT_FALSE(browser_token_known(*state->agent_browser, token));
  EXPECT_TRUE(info.contains("id"));
}

TEST_F(BrowserLaunchTest, TheRegistrationRecordsTheTerminalWhileTheAgentRuns) {
  // Kept alive a moment, so the registration can be seen before the terminal ends.
  std::string lingering = test::kRecordingAgent;
  // Replaces the four letters of "exit" and keeps the space and quote behind them, so the script
  // sleeps three seconds and then exits with the same status as before.
  lingering.replace(lingering.find("exit \""), 4, "sleep 3; exit");
  // Takes the place of the "claude" that the constructor installed.
  install("claude", lingering);
  const Json info = ok("agent_launch", launch_args("claude"));
  const auto run = recorded();
  const std::string token = run.env.at("ZOLT_BROWSER_TOKEN");
  {
    std::lock_guard lock(state->agent_browser->registry_lock);
    // The entry has to be looked at while the script still sleeps; once the terminal ends it is
    // removed and find() gives end().
    const auto found = state->agent_browser->registry.find(token);
    ASSERT_NE(found, state->agent_browser->registry.end());
    EXPECT_EQ(found->second.session, info["id"].get<std::uint32_t>());
    EXPECT_EQ(found->second.agent, "claude");
    EXPECT_EQ(found->second.name, "Claude Code");
  }
  EXPECT_TRUE(wait_unregistered());
}

TEST_F(BrowserLaunchTest, CodexInATerminalGetsTwoConfigOptions) {
  ok("agent_launch", launch_args("codex"));
  const auto run = recorded();
  EXPECT_TRUE(has(run.args, "--config=mcp_servers.zoltmirva.url=http://127.0.0.1:41999/mcp"));
  EXPECT_TRUE(has(run.args, "--config=mcp_servers.zoltmirva.bearer_token_env_var=ZOLT_BROWSER_TOKEN"));
  // The approval option goes with chat turns; in a terminal Codex gets the address and the name of
  // the token variable.
  EXPECT_FALSE(has(run.args, "--config=mcp_servers.zoltmirva.default_tools_approval_mode=approve"));
  EXPECT_TRUE(run.env.contains("ZOLT_BROWSER_TOKEN"));
}

TEST_F(BrowserLaunchTest, WithTheToolsTurnedOffNoArgumentsAndNoInheritedToken) {
  {
    // The inner block hands the connection back before the launch, which may need the database
    // itself.
    auto connection = state->db->lock();
    ASSERT_TRUE(store::settings_store(*connection, "user", "browser.agentControl", Json(false)));
  }
  ok("agent_launch", launch_args("claude"));
  const auto run = recorded();
  // Compares the start of the argument, so a configuration file for any port would be noticed.
  for (const auto& arg : run.args) EXPECT_FALSE(arg.starts_with("--mcp-config")) << arg;
  // Even with the tools off the inherited token has to be taken out, not just left unreplaced.
  EXPECT_FALSE(run.env.contains("ZOLT_BROWSER_TOKEN"));
  EXPECT_EQ(registered(), 0u);
}

TEST_F(BrowserLaunchTest, ALaunchThatFailsLeavesNoRegistrationBehind) {
  // An argument beyond the terminal's limit is refused after the registration was made.
  EXPECT_FALSE(call("agent_launch", launch_args("claude", {{"task", std::string(40'000, 'x')}})).ok);
  // Checked without waiting: the entry must be gone by the time the failed command returns, as no
  // terminal will end later to remove it.
  EXPECT_EQ(registered(), 0u);
}

}  // namespace
}  // namespace zolt::agent_browser
