#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/hook_receiver_start.h"
#include "real_agents/real_agents_fixture.h"
#include "support/eventually.h"

namespace zolt::real_agents::test {
namespace {

using namespace std::chrono_literals;

using RealStatesTest = RealAgentsTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Claude Code in a terminal, interrupted at work with Esc: it sends no hook for that, its last report
// says working, and it puts the message back in its input line. The state answered for the terminal
// stops saying working once the screen shows that line without the working line.
TEST_F(RealStatesTest, AnInterruptedClaudeTurnEndsWork) {
  core::start_hook_receiver(*state, data.path());
  ASSERT_TRUE(state->hook_port);
  const std::uint32_t id = launch("claude")["id"];
  ASSERT_TRUE(wait_screen(id, "for agents")) << screen(id);
  // Fresh, asked nothing: no hook says it works and its screen reads as its prompt, however it redraws
  // (the page takes output beside the input line for no work).
  const auto fresh_until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < fresh_until) {
    const Json listed = terminal(id);
    EXPECT_NE(listed["hook"].is_object() ? listed["hook"].value("state", "") : "", "working") << listed.dump();
    EXPECT_EQ(listed["screen"].value("state", ""), "prompt") << listed.dump() << "\n" << screen(id);
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(submit(id, "SLOW_REPLY 50")) << screen(id);
  ASSERT_TRUE(zolt::test::eventually([&] { return terminal(id)["hook"].value("state", "") == "working"; }, 60s))
      << terminal(id).dump();
  ASSERT_TRUE(wait_screen(id, "esc to interrupt")) << screen(id);

  ok("terminal_write", {{"id", id}, {"data", "\x1b"}});
  ASSERT_TRUE(zolt::test::eventually([&] { return !has(screen(id), "esc to interrupt"); }, 30s)) << screen(id);
  Json listed;
  EXPECT_TRUE(zolt::test::eventually(
      [&] {
        listed = terminal(id);
        return listed["hook"].value("state", "") == "ready";
      },
      30s))
      << listed.dump() << "\n"
      << screen(id);
  // What the screen shows of it: the prompt, or the message put back as a draft.
  const std::string shown = listed["screen"].value("state", "");
  EXPECT_TRUE(shown == "prompt" || shown == "draft") << listed.dump();
  ok("terminal_kill", {{"id", id}});
}

// Gemini CLI started in an agent worktree of a trusted workspace: its own trusted folders name the
// project, not the worktree, and without --skip-trust it stops at its folder-trust question.
TEST_F(RealStatesTest, GeminiInAWorktreeReachesItsPrompt) {
  ok("workspace_trust_set", {{"trusted", true}});
  const Json worktree =
      ok("worktree_create", {{"missionId", nullptr}, {"owner", "agent"}, {"objective", "try"}, {"allowUncommitted", true}});
  // The trust option is passed only where the installed version's help lists it.
  detect_answering({"gemini"});
  const Json info = launch("gemini", {{"worktreeId", worktree["id"]}});
  const std::uint32_t id = info["id"];
  SCOPED_TRACE(info["args"].dump());
  EXPECT_TRUE(wait_screen(id, "Type your message")) << screen(id);
  EXPECT_FALSE(has(screen(id), "Do you trust")) << screen(id);
  const std::string words = "hello from the worktree";
  ASSERT_TRUE(submit(id, words)) << screen(id);
  EXPECT_TRUE(wait_screen(id, "fake reply: " + words)) << screen(id);
  ok("terminal_kill", {{"id", id}});
}

// opencode takes a model as "provider/model" (its help lists -m, --model); the launch passes it and the
// model service is asked with it.
TEST_F(RealStatesTest, OpencodeStartsWithTheModelAsked) {
  const Json info = launch("opencode", {{"model", "fake/fake-model"}});
  const std::uint32_t id = info["id"];
  EXPECT_EQ(info["args"], (Json::array({"--model=fake/fake-model"})));
  ASSERT_TRUE(wait_screen(id, "Ask anything")) << screen(id);
  const std::string words = "hello with a model";
  ASSERT_TRUE(submit(id, words)) << screen(id);
  EXPECT_TRUE(wait_screen(id, "fake reply: " + words)) << screen(id);
  const Json asked = api.requests_with(words);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().value("model", ""), "fake-model") << asked.dump();
  ok("terminal_kill", {{"id", id}});
}

// Codex given configuration overrides (here its effort) runs in-process from the start, so its screen
// carries no "⚠ 1 warning" that it had to.
TEST_F(RealStatesTest, CodexWithOverridesStartsWithoutAWarning) {
  const Json info = launch("codex", {{"effort", "high"}});
  const std::uint32_t id = info["id"];
  SCOPED_TRACE(info["args"].dump());
  EXPECT_EQ(info["args"].front(), "--no-daemon");
  ASSERT_TRUE(wait_screen(id, "for shortcuts")) << screen(id);
  // The warning is drawn with the footer once the start-up checks are done: give them time.
  const auto started = std::chrono::steady_clock::now();
  zolt::test::eventually([&] { return has(screen(id), "warning") || std::chrono::steady_clock::now() - started > 5s; },
                         30s);
  EXPECT_FALSE(has(screen(id), "warning")) << screen(id);
  EXPECT_TRUE(has(screen(id), "high")) << screen(id);
  ok("terminal_kill", {{"id", id}});
}

}  // namespace
}  // namespace zolt::real_agents::test
