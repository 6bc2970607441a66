#include <gtest/gtest.h>

#include <map>
#include <string>

#include "real_agents/real_agents_fixture.h"

namespace zolt::real_agents::test {
namespace {

using DetectionTest = RealAgentsTest;

// The catalogue id of each pinned package.
const std::map<std::string, std::string> kAgentOfPackage = {{"@anthropic-ai/claude-code", "claude"},
                                                             {"@openai/codex", "codex"},
                                                             {"@google/gemini-cli", "gemini"},
                                                             {"opencode-ai", "opencode"},
                                                             {"@github/copilot", "copilot"}};

// The detection finds every installed program with the pinned version, reads its help text, and finds
// nothing it offers that the installed program's options lack.
TEST_F(DetectionTest, FindsEachPinnedProgramWithItsVersionAndOptions) {
  std::vector<std::string> agents;
  for (const auto& [package, agent] : kAgentOfPackage) agents.push_back(agent);
  const Json detected = detect_answering(agents);
  std::map<std::string, Json> by_id;
  for (const auto& agent : detected) by_id[agent["id"]] = agent;

  for (const auto& package : pinned_packages()) {
    const auto at = package.rfind('@');
    const std::string name = package.substr(0, at);
    const std::string version = package.substr(at + 1);
    ASSERT_TRUE(kAgentOfPackage.contains(name)) << package;
    const Json& agent = by_id[kAgentOfPackage.at(name)];
    SCOPED_TRACE(agent.dump());
    EXPECT_TRUE(agent["path"].is_string());
    ASSERT_TRUE(agent["version"].is_string());
    EXPECT_NE(agent["version"].get<std::string>().find(version), std::string::npos);
    EXPECT_TRUE(agent["versionError"].is_null());
  }

  // Claude Code and Codex are read for their options: every mode and effort their records give is one
  // the installed version accepts.
  for (const char* id : {"claude", "codex"}) {
    const Json& check = by_id[id]["flagCheck"];
    SCOPED_TRACE(check.dump());
    ASSERT_TRUE(check.is_object());
    EXPECT_TRUE(check["error"].is_null());
    EXPECT_EQ(check["missing"], Json::array());
    EXPECT_EQ(check["modesUnavailable"], Json::object());
    EXPECT_EQ(check["effortsUnavailable"], Json::object());
  }
}

}  // namespace
}  // namespace zolt::real_agents::test
