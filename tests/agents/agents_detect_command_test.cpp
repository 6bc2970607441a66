/*
 * Checks the agents_detect command in three ways: called directly to see its cache, dispatched
 * from the command table to see bad arguments refused, and run through the zolt-invoke tool as a
 * separate process. Fake agent programs answer the probes. They append to a log, whose line count
 * shows how many programs a call started and so whether it used the cache.
 */
#include <gtest/gtest.h>

#include "agent_test_env.h"
#include "base/atomic_file.h"
#include "base/process.h"
#include "commands/agents.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

using agents::test::fake_bin;
using agents::test::fixtures;
using agents::test::ScopedEnv;

const agents::ProbeLimits kFast{.timeout_ms = 2000, .poll_ms = 40, .min_stdout_wait_ms = 300, .stderr_wait_ms = 200};

// Counts line ends, one for each run of a fake. A log that cannot be read, such as one not yet
// written, counts as zero runs.
std::size_t runs_logged(const std::string& log) {
  auto text = base::read_file(log);
  if (!text) return 0;
  return static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
}

TEST(AgentsDetect, CachedUntilRefreshed) {
  zolt::test::TempDir dir;
  const std::string log = dir / "runs.log";
  ScopedEnv env;
  env.isolate(fake_bin()).set("FAKE_LOG", log);
  AppState state;

  auto first = commands::agents_detect_with(state, false, kFast);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 7u);
  const std::size_t runs = runs_logged(log);
  // Seven version probes; help probes: one of claude, two of codex, one each of gemini and opencode.
  EXPECT_EQ(runs, 7u + 1u + 2u + 1u + 1u);

  // Gemini would now fail its version probe, so an equal answer and an unchanged log prove that
  // the second call started nothing.
  env.set("FAKE_GEMINI_MODE", "exit1-text");
  auto second = commands::agents_detect_with(state, false, kFast);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(runs_logged(log), runs);

  // The refresh starts 11 programs instead of 12, which leaves 23 lines in the log.
  auto refreshed = commands::agents_detect_with(state, true, kFast);
  ASSERT_TRUE(refreshed);
  // Gemini CLI's help is not read once its version cannot be.
  EXPECT_EQ(runs_logged(log), 2 * runs - 1);
  EXPECT_EQ((*refreshed)[2]["version"], nullptr);
  EXPECT_EQ((*refreshed)[2]["versionError"], "exited with exit status: 1: broken install");
  // The refreshed result must also have replaced the cached one in the state. The lock is taken
  // only now that no further detection call follows.
  std::lock_guard lock(state.detected_agents_lock);
  ASSERT_TRUE(state.detected_agents);
  EXPECT_EQ((*state.detected_agents)[2].version_error, "exited with exit status: 1: broken install");
}

TEST(AgentsDetect, RegisteredAsATaskThatNeedsRefresh) {
  const auto table = commands::build_command_table();
  const auto* command = table.find("agents_detect");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, core::CommandMode::Task);
  const auto* launch = table.find("agent_launch");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->mode, core::CommandMode::Task);

  platform::StateStore states;
  states.manage(std::make_shared<AppState>());
  platform::Runtime runtime("zolt-test");
  const core::CommandContext context{states, runtime};
  // A missing, a wrongly typed and a null refresh are each refused: the argument has no default.
  for (const Json& args : {Json::object(), Json{{"refresh", "yes"}}, Json{{"refresh", nullptr}}}) {
    zolt::test::AnswerBox box;
    // Dispatching succeeds even with bad arguments. The refusal arrives later, as a failed answer
    // in the box.
    ASSERT_TRUE(core::dispatch_command(zolt::test::make_invoke("agents_detect", args, box), table, context));
    auto answer = box.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << args.dump();
    EXPECT_NE(answer->value.get<std::string>().find("refresh"), std::string::npos);
  }
  // Lets the tasks finish before the runtime and the states go out of scope.
  runtime.wait_idle();
}

TEST(AgentsDetect, AnswersThroughTheInvokeTool) {
  zolt::test::TempDir data;
  base::SpawnOptions options;
  options.argv = {std::string(ZOLT_BINARY_DIR) + "/tests/tools/zolt-invoke", "--data-dir", data.path(), "agents_detect",
                  R"({"refresh": false})"};
  // The home folder holds Claude's credentials file, while the key variable is what signs in codex
  // and aider below.
  options.env = std::vector<std::string>{"PATH=" + fake_bin(), "HOME=" + fixtures() + "/home-signed-in",
                                         "OPENAI_API_KEY=sk-test"};
  auto run = base::run_capture(options, 60'000);
  ASSERT_TRUE(run) << app_error_message(run.error());
  // Stops here with the tool's output in the message, since parsing a failed run's text would only
  // throw.
  ASSERT_EQ(run->status.code, 0) << run->out << run->err;
  const Json answer = Json::parse(run->out);
  ASSERT_EQ(answer.size(), 7u);
  EXPECT_EQ(answer[0]["id"], "claude");
  EXPECT_EQ(answer[0]["version"], "2.1.353 (Claude Code)");
  EXPECT_EQ(answer[0]["auth"], "found");
  EXPECT_EQ(answer[0]["authDetail"], "~/.claude/.credentials.json exists");
  EXPECT_EQ(answer[1]["authDetail"], "OPENAI_API_KEY is set");
  EXPECT_EQ(answer[1]["flagCheck"]["error"], nullptr);
  EXPECT_EQ(answer[1]["flagCheck"]["effortsUnchecked"], true);
  EXPECT_EQ(answer[2]["auth"], "found");
  EXPECT_EQ(answer[3]["auth"], "unknown");
  EXPECT_EQ(answer[6]["path"], fake_bin() + "/aider");
  EXPECT_EQ(answer[6]["authDetail"], "OPENAI_API_KEY is set");
  // The same 21 keys that the detection tests list by name.
  EXPECT_EQ(answer[0].size(), 21u);
}

}  // namespace
}  // namespace zolt
