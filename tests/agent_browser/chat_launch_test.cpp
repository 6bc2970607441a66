#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "commands/chat_fixture.h"

namespace zolt::agent_browser {
namespace {

// Chat sessions with the tool server's port recorded: the stand-ins record how each start or turn ran.
class BrowserChatLaunchTest : public ::testing::Test, public test::ChatFixture {
 protected:
  BrowserChatLaunchTest() {
    install("codex", test::exec_script(test::fixture_program("codex-exec")));
    env.set("FAKE_CODEX_LOG", record.path() + "/codex.log");
    env.set("FAKE_CODEX_LOG_ENV", "ZOLT_BROWSER_TOKEN");
    env.unset("FAKE_CODEX_SLEEP");
    env.unset("FAKE_CODEX_EXIT");
    trust();
    // This number has to come back in the Codex URL and in the name of Claude's configuration
    // file.
    state->agent_browser->port.fill(42001);
  }
  std::vector<Json> codex_runs(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Json> lines;
    do {
      // Each pass reads the whole log again, so the lines of the last pass must go first or they
      // would count twice. After 30 seconds the list may be shorter than count, which is why the
      // caller asserts its size.
      lines.clear();
      std::ifstream in(record.path() + "/codex.log");
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(Json::parse(line));
      }
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return lines;
  }
  bool known(const std::string& token) { return browser_token_known(*state->agent_browser, token); }
  bool wait_revoked(const std::string& token) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (known(token) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asks once more instead of reporting a timeout, so a token revoked right at the deadline
    // still passes.
    return !known(token);
  }
  static bool has(const Json& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), Json(arg)) != args.end();
  }
};

TEST_F(BrowserChatLaunchTest, EveryCodexTurnGetsTheThreeOptionsAndTheTokenEndsWithTheSession) {
  const Json info = start("codex", {{"task", "hello"}});
  const std::uint32_t id = info["id"];
  ASSERT_TRUE(wait_results(1, 1));
  ok("agent_chat_send", {{"id", id}, {"text", "again"}});
  const auto runs = codex_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_TRUE(has(run["args"], "--config=mcp_servers.zoltmirva.url=http://127.0.0.1:42001/mcp")) << run.dump();
    EXPECT_TRUE(has(run["args"], "--config=mcp_servers.zoltmirva.bearer_token_env_var=ZOLT_BROWSER_TOKEN"));
    EXPECT_TRUE(has(run["args"], "--config=mcp_servers.zoltmirva.default_tools_approval_mode=approve"));
  }
  ASSERT_TRUE(runs[0]["env"]["ZOLT_BROWSER_TOKEN"].is_string());
  const std::string token = runs[0]["env"]["ZOLT_BROWSER_TOKEN"];
  // The token belongs to the session and not to a turn: the second run gets the same one.
  EXPECT_EQ(runs[1]["env"]["ZOLT_BROWSER_TOKEN"], token);
  EXPECT_TRUE(known(token));
  {
    // The inner block gives registry_lock back before agent_chat_stop, whose revocation has to
    // change the registry.
    std::lock_guard lock(state->agent_browser->registry_lock);
    EXPECT_EQ(state->agent_browser->registry.at(token).session, id);
  }
  ok("agent_chat_stop", {{"id", id}});
  EXPECT_TRUE(wait_revoked(token));
}

TEST_F(BrowserChatLaunchTest, AClaudeSessionGetsTheConfigurationFileAndItsToken) {
  const Json info = start("claude");
  const Json started = claude_start();
  // The argument names just a file; the token itself is looked for in the environment.
  EXPECT_TRUE(has(started["args"], "--mcp-config=" + data.path() + "/mcp/zoltmirva-browser-42001.json"))
      << started["args"].dump();
  ASSERT_TRUE(started["env"]["ZOLT_BROWSER_TOKEN"].is_string()) << started["env"].dump();
  const std::string token = started["env"]["ZOLT_BROWSER_TOKEN"];
  EXPECT_TRUE(known(token));
  ok("agent_chat_stop", {{"id", info["id"]}});
  EXPECT_TRUE(wait_revoked(token));
}

}  // namespace
}  // namespace zolt::agent_browser
