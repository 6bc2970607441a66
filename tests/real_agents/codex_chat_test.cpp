#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "real_agents/real_agents_fixture.h"

namespace zolt::real_agents::test {
namespace {

class CodexChatTest : public RealAgentsTest {
 protected:
  void SetUp() override {
    RealAgentsTest::SetUp();
    if (IsSkipped()) return;
    trust();
  }

  // Sends `text` and waits until channel `channel_id` has `results` results; answers the newest text the
  // agent wrote.
  std::string turn(std::uint32_t id, const std::string& text, int results, int channel_id = 1) {
    ok("agent_chat_send", {{"id", id}, {"text", text}});
    EXPECT_TRUE(wait_turns(channel_id, results)) << text;
    std::string reply;
    for (const auto& event : events(channel_id)) {
      if (event.value("event", "") != "message" || event["data"].value("type", "") != "assistant") continue;
      for (const auto& block : event["data"]["message"].value("content", Json::array())) {
        if (block.value("type", "") == "text") reply = block.value("text", "");
      }
    }
    return reply;
  }

  // The one model request whose newest user text holds `words`.
  Json request_with(const std::string& words) {
    const Json found = api.requests_with(words);
    EXPECT_EQ(found.size(), 1u) << api.requests().dump();
    return found.empty() ? Json::object() : found[0];
  }

  static bool history_holds(const Json& request, const std::string& words) {
    for (const auto& text : request.value("history", Json::array())) {
      if (text.get<std::string>().find(words) != std::string::npos) return true;
    }
    return false;
  }
};

// Two turns of one Codex chat are one conversation, and a new session resumed by its id goes on with it.
TEST_F(CodexChatTest, TwoTurnsThenResumeById) {
  const std::uint32_t id = start("codex")["id"];
  EXPECT_EQ(turn(id, "first codex turn", 1), "fake reply: first codex turn");
  EXPECT_EQ(turn(id, "second codex turn", 2), "fake reply: second codex turn");
  EXPECT_TRUE(history_holds(request_with("second codex turn"), "first codex turn"));
  const Json conversation = session(id)["conversationId"];
  ASSERT_TRUE(conversation.is_string()) << session(id).dump();
  ok("agent_chat_stop", {{"id", id}});
  ASSERT_TRUE(wait_state(id, "exited"));

  const std::uint32_t resumed = start("codex", {{"resume", true}, {"conversationId", conversation}}, 2)["id"];
  EXPECT_EQ(turn(resumed, "third codex turn", 1, 2), "fake reply: third codex turn");
  EXPECT_TRUE(history_holds(request_with("third codex turn"), "second codex turn"));
  EXPECT_EQ(session(resumed)["conversationId"], conversation);
}

// The chat's model, effort and mode controls change what the next turn sends; the turn before keeps
// what it started with.
TEST_F(CodexChatTest, ControlsChangeTheNextTurn) {
  const std::uint32_t id = start("codex", {{"model", "fake-model"}, {"effort", "low"}})["id"];
  EXPECT_EQ(turn(id, "before the change", 1), "fake reply: before the change");
  const Json before = request_with("before the change");
  EXPECT_EQ(before["model"], "fake-model");
  EXPECT_EQ(before["effort"], "low");

  ok("agent_chat_set_model", {{"id", id}, {"model", "fake-model-2"}});
  ok("agent_chat_set_effort", {{"id", id}, {"effort", "high"}});
  ok("agent_chat_set_mode", {{"id", id}, {"mode", "plan"}});
  EXPECT_EQ(turn(id, "after the change", 2), "fake reply: after the change");
  const Json after = request_with("after the change");
  EXPECT_EQ(after["model"], "fake-model-2");
  EXPECT_EQ(after["effort"], "high");
  // Plan mode puts its preamble in front of the message.
  EXPECT_NE(after.value("text", "").find("[Plan mode]"), std::string::npos) << after.dump();
  // The conversation goes on: the change is not a new one.
  EXPECT_TRUE(history_holds(after, "before the change"));
}

// A Codex chat's tool use runs in the sandbox of its mode: a shell command that writes a file in the
// workspace runs in editAuto mode, and the chat shows the command and its result; the read-only
// sandbox of manual mode stops it (Codex reports no command item for that). Either way the model hears
// the result.
TEST_F(CodexChatTest, AToolUseRunsInTheSandboxOfItsMode) {
  for (const auto& [mode, writes] : {std::pair{"editAuto", true}, std::pair{"manual", false}}) {
    SCOPED_TRACE(mode);
    const int channel_id = writes ? 1 : 2;
    const std::uint32_t id = start("codex", {{"mode", mode}}, channel_id)["id"];
    const std::string path = workspace() + "/written-in-" + mode + ".txt";
    turn(id, "WRITE_FILE " + path, 1, channel_id);
    EXPECT_EQ(std::filesystem::exists(path), writes);
    bool tool_use = false;
    bool tool_result = false;
    for (const auto& event : events(channel_id)) {
      if (event.value("event", "") != "message") continue;
      for (const auto& block : event["data"].value("message", Json::object()).value("content", Json::array())) {
        if (!block.is_object()) continue;
        tool_use = tool_use || block.value("type", "") == "tool_use";
        tool_result = tool_result || block.value("type", "") == "tool_result";
      }
    }
    if (writes) {
      EXPECT_TRUE(tool_use && tool_result) << Json(events(channel_id)).dump();
    }
    bool heard = false;
    for (const auto& request : api.requests_with("WRITE_FILE " + path)) heard = heard || request["toolResult"].is_string();
    EXPECT_TRUE(heard) << api.requests().dump();
    ok("agent_chat_stop", {{"id", id}});
  }
}

// A Codex that cannot read its configuration ends the turn with the line that says why, not with the
// caret row under it.
TEST_F(CodexChatTest, ABrokenConfigurationNamesTheErrorLine) {
  write_codex_config("sandbox_mode = [\n");
  const std::uint32_t id = start("codex")["id"];
  turn(id, "with a broken configuration", 1);
  const auto found = result_messages(1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["is_error"], true);
  const Json errors = found[0].value("errors", Json::array());
  ASSERT_EQ(errors.size(), 1u) << found[0].dump();
  const std::string result = errors[0].get<std::string>();
  EXPECT_EQ(result.rfind("Codex exited with code 1 before finishing the turn: ", 0), 0u) << result;
  EXPECT_NE(result.find("expected `]`"), std::string::npos) << result;
  EXPECT_EQ(result.find('^'), std::string::npos) << result;
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace zolt::real_agents::test
