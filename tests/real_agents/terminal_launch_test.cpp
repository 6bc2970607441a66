#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/hook_receiver_start.h"
#include "real_agents/real_agents_fixture.h"
#include "support/eventually.h"

namespace zolt::real_agents::test {
namespace {

using namespace std::chrono_literals;

// The footers of Claude Code's and Codex's input line: shown only once the program takes a message,
// never on a dialog in front of it.
bool at_prompt(const std::string& screen) {
  return screen.find("for agents") != std::string::npos || screen.find("for shortcuts") != std::string::npos;
}

// What a program prints when the workbench gave it an argument it does not take.
const std::vector<std::string> kRefusals = {"invalid value", "unexpected argument", "unknown option", "error:"};

struct Launch {
  std::string agent;
  std::string mode;  // empty: the program's own default
  std::string effort;
};

void PrintTo(const Launch& launch, std::ostream* out) {
  *out << launch.agent << " mode " << (launch.mode.empty() ? "(default)" : launch.mode) << " effort " << launch.effort;
}

std::string launch_name(const ::testing::TestParamInfo<Launch>& info) {
  const auto& launch = info.param;
  return launch.agent + "_" + (launch.mode.empty() ? "default" : launch.mode) + "_" + launch.effort;
}

class TerminalLaunchTest : public RealAgentsTest, public ::testing::WithParamInterface<Launch> {
 protected:
  // Waits until the program shows its input line (or exits); answers the last screen.
  std::string wait_prompt(std::uint32_t id) {
    std::string last;
    zolt::test::eventually(
        [&] {
          last = screen(id);
          return at_prompt(last) || shows_start_dialog(last) || terminal(id)["running"] != true;
        },
        120s);
    return last;
  }
};

// Every mode and effort the workbench offers starts the installed program, which takes its arguments,
// shows its input line with no dialog in front of it, and is still running 5 s after the start.
TEST_P(TerminalLaunchTest, ReachesThePromptAndStaysUp) {
  const Launch& param = GetParam();
  Json extra{{"effort", param.effort}};
  if (!param.mode.empty()) extra["mode"] = param.mode;
  const auto started = std::chrono::steady_clock::now();
  const Json info = launch(param.agent, extra);
  const std::uint32_t id = info["id"];
  SCOPED_TRACE(info["args"].dump());

  const std::string shown = wait_prompt(id);
  EXPECT_TRUE(at_prompt(shown)) << shown;
  for (const auto& refusal : kRefusals) EXPECT_EQ(shown.find(refusal), std::string::npos) << refusal << "\n" << shown;
  EXPECT_FALSE(shows_start_dialog(shown)) << shown;

  // Staying up is the condition: the program has run 5 s without exiting.
  zolt::test::eventually(
      [&] { return std::chrono::steady_clock::now() - started >= 5s || terminal(id)["running"] != true; }, 30s);
  EXPECT_EQ(terminal(id)["running"], true) << screen(id);
  ok("terminal_kill", {{"id", id}});
}

INSTANTIATE_TEST_SUITE_P(EveryOfferedModeAndEffort, TerminalLaunchTest,
                         ::testing::Values(Launch{"claude", "manual", "low"}, Launch{"claude", "editAuto", "medium"},
                                           Launch{"claude", "plan", "high"}, Launch{"claude", "auto", "xhigh"},
                                           Launch{"claude", "", "max"}, Launch{"codex", "manual", "low"},
                                           Launch{"codex", "editAuto", "medium"}, Launch{"codex", "plan", "high"},
                                           Launch{"codex", "auto", "xhigh"}, Launch{"codex", "", "max"}),
                         launch_name);

using ClaudeTerminalTest = RealAgentsTest;

// Claude Code in a terminal reaches its prompt, and the hooks of a turn typed into the terminal reach
// that terminal: the prompt, the model's reply and the conversation the launch gave it.
TEST_F(ClaudeTerminalTest, HooksOfATurnArrive) {
  core::start_hook_receiver(*state, data.path());
  ASSERT_TRUE(state->hook_port);
  const Json info = launch("claude");
  const std::uint32_t id = info["id"];
  ASSERT_TRUE(info["conversationId"].is_string()) << info.dump();
  const std::string conversation = info["conversationId"];
  ASSERT_TRUE(wait_screen(id, "for agents")) << screen(id);

  Json hook;
  ASSERT_TRUE(submit(id, "say hello")) << screen(id);
  ASSERT_TRUE(zolt::test::eventually([&] {
    hook = terminal(id)["hook"];
    return hook.is_object() && hook.value("lastReply", Json()) == "fake reply: say hello";
  }, 120s)) << hook.dump() << "\n" << screen(id);
  EXPECT_EQ(hook["state"], "ready");
  EXPECT_EQ(hook["prompt"], "say hello");
  EXPECT_EQ(hook["conversationId"], conversation);
  EXPECT_EQ(api.requests_with("say hello").size(), 1u) << api.requests().dump();
  ok("terminal_kill", {{"id", id}});
}

// A file attached to a chat message lies in the program's own chat-files folder; Claude Code in a
// terminal reads it without asking, and without a dialog at its start.
TEST_F(ClaudeTerminalTest, ReadsAnAttachedFileWithoutAQuestion) {
  core::start_hook_receiver(*state, data.path());
  ASSERT_TRUE(state->hook_port);
  const std::uint32_t id = launch("claude")["id"];
  ASSERT_TRUE(wait_screen(id, "for agents")) << screen(id);
  const std::string attached = data.path() + "/chats/files/attached.txt";
  ASSERT_TRUE(std::filesystem::is_directory(data.path() + "/chats/files"));
  data.write("chats/files/attached.txt", "the attached words\n");

  ASSERT_TRUE(submit(id, "READ_FILE " + attached)) << screen(id);
  Json hook;
  EXPECT_TRUE(zolt::test::eventually([&] {
    hook = terminal(id)["hook"];
    return hook.is_object() && hook.value("lastReply", Json()).is_string() &&
           hook["lastReply"].get<std::string>().find("the attached words") != std::string::npos;
  }, 120s)) << hook.dump() << "\n" << screen(id);
  ok("terminal_kill", {{"id", id}});
}

// The engines with neither modes nor efforts in their records start with none, reach their input line
// and answer a turn typed into the terminal with the model's reply.
struct OtherEngine {
  std::string agent;
  std::string prompt;  // a text of the input line, shown once the program takes a message
};

void PrintTo(const OtherEngine& engine, std::ostream* out) { *out << engine.agent; }

class OtherEngineTest : public RealAgentsTest, public ::testing::WithParamInterface<OtherEngine> {};

TEST_P(OtherEngineTest, ReachesItsPromptAndAnswersATurn) {
  const OtherEngine& engine = GetParam();
  const std::uint32_t id = launch(engine.agent)["id"];
  ASSERT_TRUE(wait_screen(id, engine.prompt)) << screen(id);
  const std::string words = "hello " + engine.agent;
  ASSERT_TRUE(submit(id, words)) << screen(id);
  EXPECT_TRUE(wait_screen(id, "fake reply: " + words)) << screen(id);
  EXPECT_EQ(terminal(id)["running"], true);
  ok("terminal_kill", {{"id", id}});
}

INSTANTIATE_TEST_SUITE_P(WithoutModes, OtherEngineTest,
                         ::testing::Values(OtherEngine{"gemini", "Type your message"},
                                           OtherEngine{"opencode", "Ask anything"},
                                           OtherEngine{"copilot", "? help"}),
                         [](const auto& engine) { return engine.param.agent; });

}  // namespace
}  // namespace zolt::real_agents::test
