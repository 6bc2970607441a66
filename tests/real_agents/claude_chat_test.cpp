#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/atomic_file.h"
#include "real_agents/real_agents_fixture.h"

namespace zolt::real_agents::test {
namespace {

namespace fs = std::filesystem;

// What the fake model has the agent write (tests/fixtures/model_api/fake-model-api).
constexpr const char* kWritten = "written by the fake model\n";

class ClaudeChatTest : public RealAgentsTest {
 protected:
  void SetUp() override {
    RealAgentsTest::SetUp();
    if (IsSkipped()) return;
    trust();
  }

  // Sends `text` and waits for the turn's result on channel 1; answers that result's text.
  std::string turn(std::uint32_t id, const std::string& text, int results_before) {
    ok("agent_chat_send", {{"id", id}, {"text", text}});
    EXPECT_TRUE(wait_turns(1, results_before + 1)) << text;
    const auto results = result_messages(1);
    return results.size() > static_cast<std::size_t>(results_before) ? results.back().value("result", "") : "";
  }

  // Sends a message that makes the model write `path`, waits for Claude Code's question and answers it.
  void write_with_answer(std::uint32_t id, const std::string& path, bool allow, int results_before) {
    ok("agent_chat_send", {{"id", id}, {"text", "WRITE_FILE " + path}});
    ASSERT_TRUE(wait_state(id, "needsAnswer")) << session(id).dump();
    const Json pending = ok("agent_chat_pending", {{"id", id}});
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    EXPECT_EQ(pending[0]["request"]["subtype"], "can_use_tool");
    EXPECT_EQ(pending[0]["request"]["tool_name"], "Write");
    EXPECT_EQ(pending[0]["request"]["input"]["file_path"], path);
    ok("agent_chat_answer",
       {{"id", id}, {"requestId", pending[0]["request_id"]}, {"allow", allow}, {"always", false}});
    ASSERT_TRUE(wait_turns(1, results_before + 1));
    EXPECT_EQ(ok("agent_chat_pending", {{"id", id}}), Json::array());
  }
};

// A chat turn with text, then a tool use whose permission question is allowed (the file is written) and
// one whose question is denied (nothing is written, and the model hears of the refusal).
TEST_F(ClaudeChatTest, TextThenAToolUseAllowedAndDenied) {
  const std::uint32_t id = start("claude")["id"];
  EXPECT_EQ(turn(id, "hello chat", 0), "fake reply: hello chat");
  ASSERT_EQ(api.requests_with("hello chat").size(), 1u) << api.requests().dump();

  const std::string allowed = workspace() + "/allowed.txt";
  write_with_answer(id, allowed, true, 1);
  EXPECT_EQ(base::read_file(allowed).value_or("(missing)"), kWritten);
  EXPECT_EQ(result_messages(1).back().value("result", "").rfind("tool finished: ", 0), 0u);

  const std::string denied = workspace() + "/denied.txt";
  write_with_answer(id, denied, false, 2);
  EXPECT_FALSE(fs::exists(denied));
  // The model was told the tool did not run.
  bool refusal_heard = false;
  for (const auto& request : api.requests_with("WRITE_FILE " + denied)) {
    if (request["toolResult"].is_string()) refusal_heard = true;
  }
  EXPECT_TRUE(refusal_heard) << api.requests().dump();
  EXPECT_EQ(session(id)["state"], "idle");
  ok("agent_chat_stop", {{"id", id}});
}

// A stopped chat resumed by its conversation id carries the earlier turn to the model.
TEST_F(ClaudeChatTest, ResumeByIdCarriesTheConversation) {
  const std::uint32_t first = start("claude")["id"];
  EXPECT_EQ(turn(first, "remember the word apple", 0), "fake reply: remember the word apple");
  const Json conversation = session(first)["conversationId"];
  ASSERT_TRUE(conversation.is_string()) << session(first).dump();
  ok("agent_chat_stop", {{"id", first}});
  ASSERT_TRUE(wait_state(first, "exited"));

  const std::uint32_t second = start("claude", {{"resume", true}, {"conversationId", conversation}}, 2)["id"];
  ok("agent_chat_send", {{"id", second}, {"text", "which word was it"}});
  ASSERT_TRUE(wait_turns(2, 1));
  const Json requests = api.requests_with("which word was it");
  ASSERT_EQ(requests.size(), 1u) << api.requests().dump();
  bool carried = false;
  for (const auto& text : requests[0]["history"]) {
    if (text.get<std::string>().find("remember the word apple") != std::string::npos) carried = true;
  }
  EXPECT_TRUE(carried) << requests[0].dump();
  EXPECT_EQ(session(second)["conversationId"], conversation);
  ok("agent_chat_stop", {{"id", second}});
}

}  // namespace
}  // namespace zolt::real_agents::test
