#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/command_binding.h"
#include "support/command_call.h"

namespace zolt::core {
namespace {

using test::AnswerBox;
using test::make_invoke;

// Bodies of test commands, shaped like the program's.
Result<Json> spawn_like(AppState& state, std::string shell, std::uint16_t cols, std::uint16_t rows,
                        std::optional<std::vector<std::string>> args) {
  return Json{{"shell", shell}, {"cols", cols}, {"rows", rows}, {"args", args ? Json(*args) : Json()},
              {"id", state.take_session_id()}};
}
// Fails with an AppError, which carries a kind, whereas the next body fails with a bare string.
// The two are answered in different JSON forms.
Result<void> fails_not_found(std::string path) { return std::unexpected(AppError::not_found(path)); }
PlainResult<Json> fails_plainly() { return std::unexpected(std::string("the server is not running")); }
Result<Json> throws() { throw std::runtime_error("boom"); }
// A running thread never has the default id, so this answers "ran".
Result<Json> echo_thread() { return Json(std::this_thread::get_id() == std::thread::id() ? "" : "ran"); }
// Sends both messages before it returns, and returns the channel's id so a test can see that the
// id was read from the argument.
Result<Json> streams(platform::Channel on_event) {
  on_event.send(Json{{"n", 1}});
  on_event.send(Json{{"n", 2}});
  return Json(on_event.id());
}

// Fixture with one command per kind of body and a fresh AppState for each test, so session ids
// start again. The context is built from states and runtime and therefore has to be declared after
// them.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add(bind_command("terminal_spawn", CommandMode::Task, {"shell", "cols", "rows", "args"}, &spawn_like));
    table.add(bind_command("fs_stat", CommandMode::Task, {"path"}, &fails_not_found));
    table.add(bind_command("mcp_servers", CommandMode::InHandler, {}, &fails_plainly));
    table.add(bind_command("agents_detect", CommandMode::Task, {}, &throws));
    table.add(bind_command("tool_rules", CommandMode::InHandler, {}, &echo_thread));
    table.add(bind_command("terminal_attach", CommandMode::Task, {"onEvent"}, &streams));
    states.manage(std::make_shared<AppState>());
  }

  // Dispatches one call and returns its answer. It waits for the answer first and then for the
  // runtime to become idle, so a second, late answer would be counted too and break the rule of
  // exactly one answer per call.
  test::CallAnswer call(const std::string& name, Json args) {
    AnswerBox box;
    EXPECT_TRUE(dispatch_command(make_invoke(name, std::move(args), box, channels), table, context));
    auto answer = box.wait();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    runtime.wait_idle();
    EXPECT_EQ(box.answer_count(), 1);
    return answer.value_or(test::CallAnswer{});
  }

  CommandTable table;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  CommandContext context{states, runtime};
  std::shared_ptr<test::RecordingChannels> channels = std::make_shared<test::RecordingChannels>();
};

// The unknown key "extra" is ignored and the missing optional "args" reaches the body as nullopt,
// shown as null. The id is 1 because this is the first one taken from the new state.
TEST_F(DispatcherTest, ReadsArgumentsByKeyAndAnswersTheValue) {
  auto answer = call("terminal_spawn", Json{{"shell", "bash"}, {"cols", 80}, {"rows", 24}, {"extra", true}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["shell"], "bash");
  EXPECT_EQ(answer.value["cols"], 80);
  EXPECT_TRUE(answer.value["args"].is_null());
  EXPECT_EQ(answer.value["id"], 1);
}

// Arguments are read in the order they were bound, and the first bad one ends the reading: with
// shell 3, cols "80" and no rows, only shell is reported. A string is not turned into a number.
TEST_F(DispatcherTest, ArgumentErrorsHaveTheirExactTexts) {
  struct Case {
    Json args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Json{{"shell", "bash"}, {"rows", 24}},
       "invalid args `cols` for command `terminal_spawn`: command terminal_spawn missing required key cols"},
      {Json{{"shell", "bash"}, {"cols", "80"}, {"rows", 24}},
       "invalid args `cols` for command `terminal_spawn`: invalid type: string \"80\", expected u16"},
      {Json{{"shell", 3}, {"cols", "80"}},
       "invalid args `shell` for command `terminal_spawn`: invalid type: integer `3`, expected a string"},
      {Json{{"shell", "sh"}, {"cols", 1}, {"rows", 1}, {"args", "x"}},
       "invalid args `args` for command `terminal_spawn`: invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto answer = call("terminal_spawn", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.text));
  }
  // None of the failed calls ran the body: the shared id counter was never advanced.
  EXPECT_EQ(states.get<AppState>()->next_session_id.load(), 0u);
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedForKeyedArguments) {
  AnswerBox box;
  auto invoke = make_invoke("fs_stat", Json(), box);
  // Swaps the JSON payload for raw bytes, which have no keys to look up. The answer is the
  // argument error, not the "not found" of the body.
  invoke.message.payload = platform::RawBody{"raw"};
  ASSERT_TRUE(dispatch_command(std::move(invoke), table, context));
  auto answer = box.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, Json("invalid args `path` for command `fs_stat`: command fs_stat expected a value for "
                                "key path but the IPC call used a bytes payload"));
}

// An AppError becomes an object with kind and message, a plain error stays a JSON string, and an
// exception thrown in a task is caught and answered as kind Internal with its text after a fixed
// beginning.
TEST_F(DispatcherTest, ErrorsAreAnsweredInTheirOwnForm) {
  auto not_found = call("fs_stat", Json{{"path", "/x"}});
  EXPECT_FALSE(not_found.ok);
  EXPECT_EQ(not_found.value, (Json{{"kind", "NotFound"}, {"message", "not found: /x"}}));

  auto plain = call("mcp_servers", Json::object());
  EXPECT_EQ(plain.value, Json("the server is not running"));

  auto thrown = call("agents_detect", Json::object());
  EXPECT_EQ(thrown.value, (Json{{"kind", "Internal"}, {"message", "background task failed: boom"}}));
}

// A name must match exactly, in case, length and blanks. For an unknown name dispatch returns
// false and leaves the call unanswered, so the caller can still deal with it.
TEST_F(DispatcherTest, UnknownNamesAreNotMatchedLoosely) {
  for (const std::string name : {"Terminal_spawn", "terminal_spawn ", "terminal_spawnx", "terminal", ""}) {
    AnswerBox box;
    EXPECT_FALSE(dispatch_command(make_invoke(name, Json::object(), box), table, context)) << name;
    EXPECT_FALSE(box.has_answer());
  }
}

TEST_F(DispatcherTest, InHandlerCommandsAnswerBeforeDispatchReturns) {
  AnswerBox box;
  ASSERT_TRUE(dispatch_command(make_invoke("tool_rules", Json::object(), box), table, context));
  // Deliberately no wait: a command that runs in the handler has answered by now.
  EXPECT_TRUE(box.has_answer());
}

// The arguments are valid, so the error can come just from the missing AppState. Dispatch still
// returns true, because the command is known and was answered.
TEST_F(DispatcherTest, MissingStateIsReportedWithoutRunningTheBody) {
  platform::StateStore empty;
  CommandContext bare{empty, runtime};
  AnswerBox box;
  ASSERT_TRUE(dispatch_command(make_invoke("terminal_spawn", Json{{"shell", "sh"}, {"cols", 1}, {"rows", 1}}, box),
                               table, bare));
  auto answer = box.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, Json("state not managed for field `state` on command `terminal_spawn`: no application "
                                "state is registered yet"));
}

TEST_F(DispatcherTest, ChannelArgumentsDeliverInOrder) {
  // The argument is a text with a fixed prefix and the channel id, here 42. A bare "42" without
  // the prefix is refused further down.
  auto answer = call("terminal_attach", Json{{"onEvent", "__CHANNEL__:42"}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, 42);
  const auto messages = channels->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].first, 42u);
  EXPECT_EQ(messages[0].second["n"], 1);
  EXPECT_EQ(messages[1].second["n"], 2);

  auto bad = call("terminal_attach", Json{{"onEvent", "42"}});
  EXPECT_FALSE(bad.ok);
}

// The table has no entry of this name, yet the call is accepted, unlike other unknown names. It
// answers null and sets a global flag, which is cleared first because it outlives a single test.
TEST_F(DispatcherTest, GithubConnectCancelSetsTheFlagEvenWithoutACommand) {
  g_device_flow_cancel = false;
  AnswerBox box;
  ASSERT_TRUE(dispatch_command(make_invoke("github_connect_cancel", Json::object(), box), table, context));
  auto answer = box.wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_TRUE(g_device_flow_cancel.load());
}

TEST_F(DispatcherTest, TasksRunConcurrently) {
  // Two calls that each wait for the other can only both finish if they run at the same time.
  static std::atomic<int> arrived;
  // A static keeps its value when the test is repeated in one process, so it starts from zero
  // here.
  arrived = 0;
  CommandTable local;
  // The plus turns the lambda into a plain function pointer, which rules out captures; that is why
  // the counter is static.
  local.add(bind_command("worktree_list", CommandMode::Task, {}, +[]() -> Result<Json> {
    ++arrived;
    // Gives up after 2000 steps of at least 1 ms. If the tasks ran one after the other, the first
    // would answer 1 and the test would fail instead of hanging.
    for (int i = 0; i < 2000 && arrived.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Json(arrived.load());
  }));
  AnswerBox first, second;
  ASSERT_TRUE(dispatch_command(make_invoke("worktree_list", Json::object(), first), local, context));
  // Both calls are sent before either answer is awaited; waiting in between would keep the second
  // from ever arriving in time.
  ASSERT_TRUE(dispatch_command(make_invoke("worktree_list", Json::object(), second), local, context));
  EXPECT_EQ(first.wait()->value, 2);
  EXPECT_EQ(second.wait()->value, 2);
}

}  // namespace
}  // namespace zolt::core

namespace zolt {
namespace {

// Without a workspace one function answers nullopt and the other an error with a text for the
// user. Session ids count up from 1.
TEST(AppState, WorkspaceRootsAndSessionIds) {
  AppState state;
  EXPECT_EQ(workspace_roots(state), std::nullopt);
  auto missing = require_workspace_roots(state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(app_error_message(missing.error()), "no workspace is open");
  state.workspace = std::vector<std::string>{"/a", "/b"};
  EXPECT_EQ(*require_workspace_roots(state), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(state.take_session_id(), 1u);
  EXPECT_EQ(state.take_session_id(), 2u);
}

}  // namespace
}  // namespace zolt
