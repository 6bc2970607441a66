/*
 * Runs one short chat turn per agent, mode and effort row against the fake model service, and
 * checks that the effort chosen at the start reaches the model request. SetUp trusts the workspace
 * and fills the detection cache first. The test body then starts the chat, sends a text, waits for
 * its result and looks up the logged request by that same text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "real_agents/real_agents_fixture.h"

namespace zolt::real_agents::test {
namespace {

struct ChatStart {
  std::string agent;
  std::string mode;
  std::string effort;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChatStart.
void PrintTo(const ChatStart& start, std::ostream* out) {
  *out << start.agent << " mode " << start.mode << " effort " << start.effort;
}

class ChatModeTest : public RealAgentsTest, public ::testing::WithParamInterface<ChatStart> {
 protected:
  void SetUp() override {
    RealAgentsTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the steps
    // below would still run.
    if (IsSkipped()) return;
    trust();
    // As when the launcher is open: the detection, with its flag check, is cached before the start.
    detect_answering({GetParam().agent});
  }
};

// A chat started in each mode and effort the workbench offers runs a turn, and the model is asked with
// that effort.
TEST_P(ChatModeTest, StartsAndRunsATurnWithItsEffort) {
  const ChatStart& param = GetParam();
  const auto started = call("agent_chat_start", {{"agentId", param.agent},
                                                 {"resume", false},
                                                 {"mode", param.mode},
                                                 {"effort", param.effort},
                                                 {"onEvent", channel(1)}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  const std::uint32_t id = started.value["id"];
  const std::string words = "a turn in " + param.mode + " mode";
  ok("agent_chat_send", {{"id", id}, {"text", words}});
  // Must stay an ASSERT: back() below needs at least one result.
  ASSERT_TRUE(wait_turns(1, 1));
  const auto results = result_messages(1);
  // The default of true makes a result without the field fail.
  EXPECT_EQ(results.back().value("is_error", true), false) << results.back().dump();
  const Json asked = api.requests_with(words);
  ASSERT_EQ(asked.size(), 1u) << api.requests().dump();
  EXPECT_EQ(asked[0]["effort"], param.effort) << asked[0].dump();
  ok("agent_chat_stop", {{"id", id}});
}

INSTANTIATE_TEST_SUITE_P(EveryOfferedModeAndEffort, ChatModeTest,
                         ::testing::Values(ChatStart{"claude", "manual", "low"}, ChatStart{"claude", "editAuto", "medium"},
                                           ChatStart{"claude", "plan", "high"}, ChatStart{"claude", "auto", "xhigh"},
                                           ChatStart{"claude", "manual", "max"}, ChatStart{"codex", "manual", "low"},
                                           ChatStart{"codex", "editAuto", "medium"}, ChatStart{"codex", "plan", "high"},
                                           ChatStart{"codex", "auto", "xhigh"}, ChatStart{"codex", "manual", "max"}),
                         [](const auto& start) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores. The effort separates claude_manual_low from
                           // claude_manual_max.
                           return start.param.agent + "_" + start.param.mode + "_" + start.param.effort;
                         });

}  // namespace
}  // namespace zolt::real_agents::test
