/*
 * Checks how an agent is given the browser tools. A registration yields command-line arguments and
 * a fresh token, and puts an entry under that token into the shared registry, which is guarded by
 * its own lock. Claude is pointed to a configuration file in the data folder, while Codex gets the
 * same address through options alone. The port has to be known first, since it is part of the
 * address and of the file name. The last test covers the clearing of configuration files that
 * earlier runs left behind.
 */
#include "agent_browser/registration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "agents/agent_detection.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/command_harness.h"
#include "support/file_text.h"

namespace zolt::agent_browser {
namespace {

namespace fs = std::filesystem;

class RegistrationTest : public ::testing::Test, public test::CommandHarness {
 protected:
  // Fills in a port without starting a server. Registration is refused while the port is unknown,
  // and config_path() below has to carry the same number.
  RegistrationTest() { state->agent_browser->port.fill(41000); }
  std::string config_path() const { return data.path() + "/mcp/zoltmirva-browser-41000.json"; }
  // An ASSERT inside a helper leaves only the helper, so a failed store marks the test as failed
  // but the test still runs on.
  void set_control(const Json& value) {
    auto connection = state->db->lock();
    ASSERT_TRUE(store::settings_store(*connection, "user", "browser.agentControl", value));
  }
  // Takes registry_lock itself, so call it only while the test does not hold that lock.
  std::size_t registered() {
    std::lock_guard lock(state->agent_browser->registry_lock);
    return state->agent_browser->registry.size();
  }
};

TEST_F(RegistrationTest, ClaudeGetsThePrivateConfigurationFileAndTheReadOnlyTools) {
  const auto registration = agent_browser_register(*state, "claude", "Claude Code", false);
  ASSERT_TRUE(registration);
  // The vectors are compared whole, so the order of the arguments and of the tools within the
  // second one counts.
  EXPECT_EQ(registration->args,
            (std::vector<std::string>{"--mcp-config=" + config_path(),
                                      "--allowedTools=mcp__zoltmirva__browser_snapshot,mcp__zoltmirva__browser_wait,"
                                      "mcp__zoltmirva__browser_screenshot,mcp__zoltmirva__browser_console"}));
  // The file names an environment variable in place of the token. That keeps its text the same for
  // each launch on this port, so launches can share it.
  EXPECT_EQ(test::file_text(config_path()),
            "{\n  \"mcpServers\": {\n    \"zoltmirva\": {\n      \"headers\": {\n        \"Authorization\": \"Bearer "
            "${ZOLT_BROWSER_TOKEN}\"\n      },\n      \"type\": \"http\",\n      \"url\": "
            "\"http://127.0.0.1:41000/mcp\"\n    }\n  }\n}");
  struct stat info{};
  ASSERT_EQ(::stat(config_path().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The token never reaches the file.
  EXPECT_EQ(test::file_text(config_path()).find(registration->token), std::string::npos);

  std::lock_guard lock(state->agent_browser->registry_lock);
  // at() throws when the token is missing, where operator[] would quietly add an empty entry.
  const auto& entry = state->agent_browser->registry.at(registration->token);
  EXPECT_EQ(entry.name, "Claude Code");
  EXPECT_EQ(entry.agent, "claude");
  EXPECT_FALSE(entry.pane);
  EXPECT_FALSE(entry.session);
  EXPECT_FALSE(entry.stopped);
}

TEST_F(RegistrationTest, TwoClaudeLaunchesShareOneFileWrittenOnceWithTheirOwnTokens) {
  const auto first = agent_browser_register(*state, "claude", "one", false);
  ASSERT_TRUE(first);
  // Backdate the file: a second registration that rewrote it would give it a fresh time.
  const timespec old_times[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, config_path().c_str(), old_times, 0), 0);
  // The last argument differs from the first call, yet the arguments are expected to be equal: for
  // Claude it changes nothing in them, unlike for Codex.
  const auto second = agent_browser_register(*state, "claude", "two", true);
  ASSERT_TRUE(second);
  struct stat info{};
  ASSERT_EQ(::stat(config_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000) << "rewritten";
  EXPECT_EQ(first->args, second->args);
  EXPECT_NE(first->token, second->token);
  for (const auto& token : {first->token, second->token}) {
    EXPECT_EQ(token.size(), 32u);
    // Finds the first character outside the set; npos means that all 32 are lowercase hexadecimal
    // digits.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
  EXPECT_EQ(registered(), 2u);
}

TEST_F(RegistrationTest, CodexGetsTwoConfigOptionsOrThreeWhenApprovingByItself) {
  const auto terminal = agent_browser_register(*state, "codex", "Codex", false);
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->args, (std::vector<std::string>{"--config=mcp_servers.zoltmirva.url=http://127.0.0.1:41000/mcp",
                                                      "--config=mcp_servers.zoltmirva.bearer_token_env_var="
                                                      "ZOLT_BROWSER_TOKEN"}));
  const auto chat = agent_browser_register(*state, "codex", "Codex", true);
  ASSERT_TRUE(chat);
  ASSERT_EQ(chat->args.size(), 3u);
  EXPECT_EQ(chat->args[2], "--config=mcp_servers.zoltmirva.default_tools_approval_mode=approve");
  // Codex needs no configuration file, so none may appear.
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(RegistrationTest, NoRegistrationWhereTheAgentGetsNoTools) {
  EXPECT_FALSE(agent_browser_register(*state, "gemini", "Gemini", false));

  {
    // The block gives the lock back before the registration below reads the detected agents.
    std::lock_guard lock(state->detected_agents_lock);
    agents::AgentDetection claude;
    claude.id = "claude";
    claude.flag_check = agents::FlagCheck{};
    // One missing flag is enough to refuse Claude, since its arguments use that flag. Codex,
    // registered next, is not affected.
    claude.flag_check->missing = {"--allowedTools"};
    state->detected_agents = std::vector<agents::AgentDetection>{claude};
  }
  EXPECT_FALSE(agent_browser_register(*state, "claude", "Claude Code", false));
  EXPECT_TRUE(agent_browser_register(*state, "codex", "Codex", false));

  set_control(false);
  EXPECT_FALSE(agent_browser_register(*state, "codex", "Codex", false));
  // Only a JSON false turns the tools off; the string "false" leaves them on.
  set_control("false");
  EXPECT_TRUE(agent_browser_register(*state, "codex", "Codex", false));
  // The two Codex successes are the only entries; refused registrations leave none behind.
  EXPECT_EQ(registered(), 2u);

  // A plain harness does not go through the fixture's constructor, so its port is still unknown.
  test::CommandHarness without_server;
  EXPECT_FALSE(agent_browser_register(*without_server.state, "codex", "Codex", false));
}

TEST_F(RegistrationTest, AConfigurationFolderThatCannotBeMadeMeansNoRegistration) {
  // The temporary stream closes at the end of the statement, so a regular file already blocks the
  // folder's path when registration tries to create it.
  std::ofstream(data.path() + "/mcp") << "a file where the folder belongs";
  EXPECT_FALSE(agent_browser_register(*state, "claude", "Claude Code", false));
  EXPECT_EQ(registered(), 0u);
}

TEST(StaleConfigsTest, OnlyOldFilesOfOtherPortsGo) {
  test::TempDir data;
  fs::create_directories(data.path() + "/mcp");
  const std::time_t now = std::time(nullptr);
  // Writes first and sets the times afterwards, because writing would make the file fresh again.
  const auto make = [&](const std::string& name, std::time_t age_s) {
    const std::string path = data.path() + "/mcp/" + name;
    std::ofstream(path) << "{}";
    const timespec times[2] = {{now - age_s, 0}, {now - age_s, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  make("zoltmirva-browser-1000.json", 172'801);  // two days and a second
  make("zoltmirva-browser-1001.json", 3'600);    // another instance an hour ago
  make("zoltmirva-browser-2000.json", 400'000);  // this run's own port
  // Old enough to go, but this one has the wrong ending and the next the wrong beginning, so
  // neither counts as a browser configuration.
  make("zoltmirva-browser-1002.txt", 400'000);
  make("other-1003.json", 400'000);
  remove_stale_browser_configs(data.path(), 2000);
  // Directory iteration has no fixed order; the set makes the comparison independent of it.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(data.path() + "/mcp")) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"zoltmirva-browser-1001.json", "zoltmirva-browser-2000.json",
                                         "zoltmirva-browser-1002.txt", "other-1003.json"}));
  remove_stale_browser_configs(data.path() + "/missing", 2000);  // a missing folder is skipped quietly
}

}  // namespace
}  // namespace zolt::agent_browser
