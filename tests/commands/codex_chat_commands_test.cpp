/*
 * Drives Codex chat sessions through the agent_chat commands and checks both what the page is told
 * and what the agent process was started with. A test starts a session whose events go to channel
 * 1, sends messages as turns, and reads the log to which the fake program adds one JSON line per
 * run. The two ways of waiting mean different things: runs(n) returns once the nth process has
 * written its line, which can be in the middle of its turn, while wait_results(1, n) returns once
 * n turns have finished. Tests that change or clear something during a turn depend on that
 * difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "commands/chat_fixture.h"

namespace zolt::commands {
namespace {

namespace fs = std::filesystem;

// The chat commands on Codex sessions: one fake `codex exec` process per turn.
class CodexChatCommandsTest : public ::testing::Test, public test::ChatFixture {
 protected:
  CodexChatCommandsTest() {
    install("codex", test::exec_script(test::fixture_program("codex-exec")));
    env.set("FAKE_CODEX_LOG", record.path() + "/codex.log");
    // Names the variables whose values the fake program writes to its log, so a test can see which
    // of them reached the agent.
    env.set("FAKE_CODEX_LOG_ENV", "ZOLT_BROWSER_TOKEN,ZOLT_PRIVATE_TEST_SECRET");
    env.unset("FAKE_CODEX_SLEEP");
    env.unset("FAKE_CODEX_EXIT");
    trust();
  }

  // One line per `codex exec` run, once at least `count` ran.
  std::vector<Json> runs(std::size_t count) const {
    // After 30 seconds this returns whatever was logged, possibly fewer lines than asked for, so
    // callers assert the size before they index.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Json> lines;
    do {
      // Each pass reads the log again from its beginning; lines kept from the pass before would be
      // counted twice.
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

  std::vector<std::string> images() const {
    std::vector<std::string> names;
    const std::string dir = data.path() + "/chats/images";
    // A missing directory counts as no images; directory_iterator would throw on it.
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
    return names;
  }

  // The bytes need not form a real picture: the tests pass plain text such as "png bytes" and rely
  // on the media type.
  static Json image(const std::string& type, const std::string& bytes) {
    return {{"mediaType", type}, {"data", base::base64_encode(bytes)}};
  }
};

TEST_F(CodexChatCommandsTest, TheBriefAndTaskAreTheFirstTurnAndImagesGoAsFiles) {
  // Set in the program's own environment before the start. The null in the log below shows that it
  // is not handed on to the agent.
  env.set("ZOLT_BROWSER_TOKEN", "leaked-token");
  const std::int64_t ada = add_teammate("Ada", "codex", "", "Keep it short.");
  const Json info = start("codex", {{"profileId", ada}, {"task", "hello"}});
  EXPECT_EQ(info["agentId"], "codex");
  EXPECT_TRUE(info["info"].is_object()) << info.dump();
  const std::uint32_t id = info["id"];
  // The first turn has to finish before the next message, so that the second log line belongs to
  // the send below.
  ASSERT_TRUE(wait_results(1, 1));

  auto logged = runs(1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["prompt"], "Keep it short.\n\nhello");
  EXPECT_TRUE(logged[0]["env"]["ZOLT_BROWSER_TOKEN"].is_null());
  // The path is made canonical because the temporary directory may be reached through a symbolic
  // link, while a process reports its resolved directory.
  EXPECT_EQ(logged[0]["cwd"], fs::canonical(repo.path()).string());

  ok("agent_chat_send", {{"id", id},
                         {"text", "what is in these?"},
                         {"images", Json::array({image("image/png", "png bytes"), image("image/jpeg", "jpeg")})}});
  logged = runs(2);
  ASSERT_EQ(logged.size(), 2u);
  // The turn names the files in one argument, separated by commas.
  std::vector<std::string> passed;
  for (const auto& arg : logged[1]["args"]) {
    const std::string text = arg;
    if (!text.starts_with("--image=")) continue;
    // 8 is the length of "--image=". An argument "--image=/x/1.png,/x/2.jpg" therefore yields the
    // two paths.
    std::stringstream list(text.substr(8));
    for (std::string path; std::getline(list, path, ',');) passed.push_back(path);
  }
  ASSERT_EQ(passed.size(), 2u) << logged[1].dump();
  EXPECT_EQ(fs::path(passed[0]).parent_path(), fs::path(data.path() + "/chats/images"));
  EXPECT_EQ(fs::path(passed[0]).extension(), ".png");
  EXPECT_EQ(fs::path(passed[1]).extension(), ".jpg");
  EXPECT_NE(passed[0], passed[1]);
  ASSERT_TRUE(wait_results(1, 2));
  EXPECT_EQ(fails("agent_chat_send",
                  {{"id", id}, {"text", "read"}, {"documents", Json::array({repo.path() + "/a.txt"})}}, "InvalidInput"),
            "invalid input: only Claude Code takes a PDF as a document; other agents get its pages as images");
  // An empty documents list counts as none and is accepted. The refused send before it started no
  // turn, so this one is the third.
  EXPECT_TRUE(ok("agent_chat_send", {{"id", id}, {"text", "no documents"}, {"documents", Json::array()}}).is_null());
  ASSERT_TRUE(wait_results(1, 3));
}

TEST_F(CodexChatCommandsTest, AResumeLeavesTheBriefOut) {
  const std::int64_t ada = add_teammate("Ada", "codex", "", "Keep it short.");
  // The same teammate and brief as in a fresh start, but the resumed conversation gets only the
  // task as its prompt.
  start("codex", {{"profileId", ada},
                  {"task", "go on"},
                  {"resume", true},
                  {"conversationId", "0b5ad7d2-5c43-4c55-9a3e-3c1f2a9e7d10"}});
  const auto logged = runs(1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["prompt"], "go on");
  const auto args = logged[0]["args"].get<std::vector<std::string>>();
  ASSERT_GE(args.size(), 3u);
  // The conversation id has to come directly after the word "resume".
  EXPECT_EQ(args[1], "resume");
  EXPECT_EQ(args[2], "0b5ad7d2-5c43-4c55-9a3e-3c1f2a9e7d10");
}

TEST_F(CodexChatCommandsTest, AStoppedSessionRefusesMessagesAndLeavesNoImageBehind) {
  const std::uint32_t id = start("codex")["id"];
  ok("agent_chat_stop", {{"id", id}});
  // The sends below need a session that has already ended, so the test waits for the exited state.
  ASSERT_TRUE(wait_session(id, "state", "exited"));
  EXPECT_EQ(
      fails("agent_chat_send",
            {{"id", id}, {"text", "look"}, {"images", Json::array({image("image/png", "a"), image("image/gif", "b")})}},
            "Terminal"),
      "terminal: the agent is not running");
  EXPECT_TRUE(images().empty());
  // The second image is refused after the first was written: that one goes too.
  EXPECT_EQ(fails("agent_chat_send",
                  {{"id", id},
                   {"text", "look"},
                   {"images", Json::array({image("image/png", "a"), {{"mediaType", "image/png"}, {"data", "%%"}}})}},
                  "InvalidInput"),
            "invalid input: the image's data is not base64");
  // The session is still exited, yet the error is about the data: the images are decoded before
  // the session's state is considered.
  EXPECT_TRUE(images().empty());
  EXPECT_EQ(fails("agent_chat_clear", {{"id", id}}, "Terminal"), "terminal: the agent is not running");
}

TEST_F(CodexChatCommandsTest, QuestionsInterruptAndClear) {
  // Started without a task, the session is idle and waits for its first message.
  const std::uint32_t id = start("codex")["id"];
  EXPECT_EQ(ok("agent_chat_pending", {{"id", id}}), Json::array());
  EXPECT_EQ(
      fails("agent_chat_answer", {{"id", id}, {"requestId", "r1"}, {"allow", true}, {"always", false}}, "InvalidInput"),
      "invalid input: Codex does not ask for permission in the chat view");

  // Between turns an interrupt changes nothing.
  EXPECT_TRUE(ok("agent_chat_interrupt", {{"id", id}}).is_null());
  EXPECT_EQ(session(id)["state"], "idle");

  // A clear during a turn answers at once and takes effect after it.
  ok("agent_chat_send", {{"id", id}, {"text", "sleep:30"}});
  // Waits until the process has logged its start, so that the clear arrives while the turn is
  // under way.
  runs(1);
  EXPECT_TRUE(ok("agent_chat_clear", {{"id", id}}).is_null());
  EXPECT_EQ(session(id)["state"], "working");
  // Ends the long turn, which lets the waiting clear take effect. The reset message on the channel
  // marks that moment.
  EXPECT_TRUE(ok("agent_chat_interrupt", {{"id", id}}).is_null());
  ASSERT_TRUE(wait_events(1, [](const auto& events) {
    for (const auto& event : events) {
      if (event["event"] == "message" && event["data"].value("type", "") == "conversation_reset") return true;
    }
    return false;
  }));
  ASSERT_TRUE(wait_session(id, "state", "idle"));
  EXPECT_TRUE(session(id)["conversationId"].is_null());
  // An idle Codex session has no process between turns but still counts as running.
  EXPECT_EQ(session(id)["running"], true);
}

TEST_F(CodexChatCommandsTest, ModelModeAndEffortChangeFromTheNextTurnOn) {
  const std::uint32_t id = start("codex")["id"];
  const auto has = [](const Json& run, const std::string& arg) {
    for (const auto& passed : run["args"]) {
      if (passed == arg) return true;
    }
    return false;
  };
  // Matching by prefix lets the test show that no model argument was passed at all, whatever its
  // value might be.
  const auto has_prefix = [](const Json& run, const std::string& prefix) {
    for (const auto& passed : run["args"]) {
      if (passed.get<std::string>().starts_with(prefix)) return true;
    }
    return false;
  };

  // Spaces around the name are trimmed, as the listed settings and the argument below show.
  EXPECT_TRUE(ok("agent_chat_set_model", {{"id", id}, {"model", " gpt-5.1-codex "}}).is_null());
  EXPECT_TRUE(ok("agent_chat_set_effort", {{"id", id}, {"effort", "high"}}).is_null());
  // Plan mode sets two things: the read-only sandbox and the instructions put before the prompt.
  EXPECT_TRUE(ok("agent_chat_set_mode", {{"id", id}, {"mode", "plan"}}).is_null());
  EXPECT_EQ(session(id)["info"]["turn"],
            Json({{"effort", "high"}, {"model", "gpt-5.1-codex"}, {"planMode", true}, {"sandbox", "read-only"}}));

  // The running turn keeps what it started with; a change made meanwhile waits for the next one.
  ok("agent_chat_send", {{"id", id}, {"text", "sleep:30"}});
  // The changes below have to arrive after this process started, or they would apply to the first
  // turn.
  auto logged = runs(1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(has(logged[0], "--model=gpt-5.1-codex")) << logged[0].dump();
  EXPECT_TRUE(has(logged[0], "--config=model_reasoning_effort=high")) << logged[0].dump();
  EXPECT_TRUE(has(logged[0], "--config=sandbox_mode=\"read-only\"")) << logged[0].dump();
  EXPECT_TRUE(logged[0]["prompt"].get<std::string>().starts_with("[Plan mode]")) << logged[0].dump();
  EXPECT_TRUE(ok("agent_chat_set_effort", {{"id", id}, {"effort", "low"}}).is_null());
  // A blank name trims to nothing and clears the model: it is listed as null, and the next run
  // gets no --model argument.
  EXPECT_TRUE(ok("agent_chat_set_model", {{"id", id}, {"model", "  "}}).is_null());
  EXPECT_TRUE(ok("agent_chat_set_mode", {{"id", id}, {"mode", "editAuto"}}).is_null());
  // The session lists the settings for the coming turn, although the running one still uses the
  // old ones.
  EXPECT_EQ(session(id)["info"]["turn"],
            Json({{"effort", "low"}, {"model", nullptr}, {"planMode", false}, {"sandbox", "workspace-write"}}));
  EXPECT_TRUE(ok("agent_chat_interrupt", {{"id", id}}).is_null());
  // The next message is sent only once the interrupted turn is over, so it starts a run of its
  // own.
  ASSERT_TRUE(wait_session(id, "state", "idle"));

  ok("agent_chat_send", {{"id", id}, {"text", "next"}});
  logged = runs(2);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(has(logged[1], "--config=model_reasoning_effort=low")) << logged[1].dump();
  EXPECT_TRUE(has(logged[1], "--config=sandbox_mode=\"workspace-write\"")) << logged[1].dump();
  EXPECT_FALSE(has_prefix(logged[1], "--model=")) << logged[1].dump();
  // The prompt is exactly the text again, without the plan instructions.
  EXPECT_EQ(logged[1]["prompt"], "next");

  // No mode clears the sandbox and the plan instructions; an effort without a level clears it too.
  EXPECT_TRUE(ok("agent_chat_set_mode", {{"id", id}}).is_null());
  EXPECT_TRUE(ok("agent_chat_set_effort", {{"id", id}, {"effort", nullptr}}).is_null());
  EXPECT_EQ(session(id)["info"]["turn"],
            Json({{"effort", nullptr}, {"model", nullptr}, {"planMode", false}, {"sandbox", nullptr}}));
  // Only outer spaces are trimmed; a space inside the name makes it invalid.
  EXPECT_EQ(fails("agent_chat_set_model", {{"id", id}, {"model", "no spaces allowed"}}, "InvalidInput"),
            "invalid input: not a model name: no spaces allowed");
}

}  // namespace
}  // namespace zolt::commands
