// The chat file commands called the way the page calls them: JSON arguments, and for chat_file_put
// the raw request body with its name header.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/dispatcher.h"
#include "support/command_harness.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

using test::CommandHarness;
using test::ScopedEnv;
using test::TempDir;

// The dashed form matters: the history test names both transcript files after this id, and the
// same digits without dashes are refused as a conversation id.
constexpr const char* kId = "5d0c1b1e-2f3a-4b5c-9d8e-7f6a5b4c3d2e";

// Dispatches the command directly, since the payload here may be raw bytes and carries headers.
// The answer arrives through the box's responder, so `box` has to live until `wait()` returns. If
// no answer comes, the expectation fails and the caller gets a default CallAnswer instead of
// reading an empty optional.
test::CallAnswer put(CommandHarness& harness, platform::InvokePayload payload, platform::Headers headers) {
  test::AnswerBox box;
  platform::Invoke invoke;
  invoke.message.command = "chat_file_put";
  invoke.message.payload = std::move(payload);
  invoke.message.headers = std::move(headers);
  invoke.responder = box.responder();
  EXPECT_TRUE(core::dispatch_command(std::move(invoke), harness.table, harness.context));
  auto answer = box.wait();
  harness.runtime.wait_idle();
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(test::CallAnswer{});
}

TEST(ChatFilesCommandsTest, PutStoresTheRawBodyUnderItsHeaderName) {
  CommandHarness harness;
  // The header value is percent-decoded to "my sheet/data.csv" and then cut to its last path
  // component, which leaves "data.csv".
  const auto answer = put(harness, platform::RawBody{"col1,col2\n1,2\n"}, {{"X-Zolt-Name", "my%20sheet%2Fdata.csv"}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value["name"], "data.csv");
  EXPECT_EQ(answer.value["kind"], "text");
  EXPECT_EQ(answer.value["copied"], true);
  // Two newlines make two lines; the one at the end does not open a third.
  EXPECT_EQ(answer.value["textLines"], 2);
  const std::string path = answer.value["path"];
  EXPECT_TRUE(path.starts_with(harness.data.path() + "/chats/files/"));
  EXPECT_EQ(test::file_text(path), "col1,col2\n1,2\n");

  // A JSON payload, even an empty object, is not accepted in place of the raw body.
  const auto json_body = put(harness, Json::object(), {});
  EXPECT_FALSE(json_body.ok);
  EXPECT_EQ(json_body.value["message"], "invalid input: the file's bytes did not come");

  // Without the name header the file is still stored, under the fallback name "file".
  const auto unnamed = put(harness, platform::RawBody{std::string("\x89PNG", 4)}, {});
  ASSERT_TRUE(unnamed.ok);
  EXPECT_EQ(unnamed.value["name"], "file");
}

TEST(ChatFilesCommandsTest, SaveTextAndFromPath) {
  CommandHarness harness;
  const Json saved = harness.ok("chat_file_save_text", {{"name", "Pasted text.md"}, {"text", "line\n"}});
  ASSERT_TRUE(saved.is_string());
  EXPECT_EQ(test::file_text(saved.get<std::string>()), "line\n");
  harness.fails("chat_file_save_text", {{"name", "x.txt"}}, "");

  // This directory lies apart from the harness's data directory, so the file described below is
  // one the program did not put there itself.
  TempDir outside;
  const std::string own = outside.write("notes.txt", "from disk");
  const Json described = harness.ok("chat_file_from_path", {{"path", own}});
  EXPECT_EQ(described["copied"], true);
  EXPECT_EQ(described["text"], "from disk");
  const std::string message = harness.fails("chat_file_from_path", {{"path", outside / "gone.txt"}}, "NotFound");
  EXPECT_NE(message.find("gone.txt"), std::string::npos);
}

TEST(ChatFilesCommandsTest, RecentFilesFromTheUsersFolders) {
  CommandHarness harness;
  TempDir home;
  home.write("Inbox/a.txt", "a");
  home.write("Inbox/b.txt", "b");
  ScopedEnv env;
  // The variable pairs a label with a directory, and the label comes back as each file's "folder".
  env.set("ZOLT_USER_FOLDERS", "Inbox=" + home.path() + "/Inbox");
  EXPECT_EQ(harness.ok("chat_recent_files", {{"limit", nullptr}}).size(), 2u);
  // A limit of 0 is raised to 1, while null above leaves both files in and a negative number below
  // is refused.
  const Json one = harness.ok("chat_recent_files", {{"limit", 0}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["folder"], "Inbox");
  harness.fails("chat_recent_files", {{"limit", -1}}, "");
}

TEST(ChatFilesCommandsTest, HistoryOfClaudeAndCodexConversations) {
  CommandHarness harness;
  TempDir config;
  ScopedEnv env;
  env.set("CLAUDE_CONFIG_DIR", config.path());
  // Builds one transcript line. dump() without an indent writes no line breaks, so each message
  // stays on a single line.
  const auto message = [](const std::string& text, const std::string& time) {
    return Json{{"type", "assistant"}, {"message", {{"content", text}}}, {"timestamp", time}}.dump() + "\n";
  };
  // The project folder's name is never passed to the command: the transcript is found by its
  // conversation id alone.
  config.write(std::string("projects/-elsewhere/") + kId + ".jsonl",
               message("claude one", "2025-02-01T10:00:00Z") + message("claude two", "2025-02-01T10:00:01Z"));
  // Both stores hold the same id, so the agentId argument alone decides which one is read.
  harness.data.write(std::string("chats/codex/") + kId + ".jsonl",
                     Json{{"type", "agent"}, {"text", "codex"}, {"timestampMs", 5}}.dump() + "\n");

  const Json claude =
      harness.ok("agent_chat_history", {{"conversationId", kId}, {"beforeMs", nullptr}, {"agentId", nullptr}});
  ASSERT_EQ(claude.size(), 2u);
  // 2025-02-01T10:00:01Z is 1738404001 seconds after the epoch, given here in milliseconds.
  EXPECT_EQ(claude[1]["timestampMs"], 1738404001000);

  // Only exactly "codex" selects the program's own record.
  EXPECT_EQ(harness.ok("agent_chat_history", {{"conversationId", kId}, {"agentId", "Codex"}}).size(), 2u);
  const Json codex = harness.ok("agent_chat_history", {{"conversationId", kId}, {"agentId", "codex"}});
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0]["text"], "codex");

  // Passing a cursor, even an empty one, changes the answer from a plain array to an object with
  // entries and the next cursor. That cursor is null because both entries fit on this page.
  const Json paged = harness.ok("agent_chat_history", {{"conversationId", kId}, {"cursor", ""}});
  ASSERT_TRUE(paged.is_object());
  EXPECT_EQ(paged["entries"].size(), 2u);
  EXPECT_TRUE(paged["cursor"].is_null());

  EXPECT_EQ(
      harness.fails("agent_chat_history", {{"conversationId", "5d0c1b1e2f3a4b5c9d8e7f6a5b4c3d2e"}}, "InvalidInput"),
      "invalid input: not a conversation id: \"5d0c1b1e2f3a4b5c9d8e7f6a5b4c3d2e\"");
  // The refused id is quoted with its quote mark, backslash and newline escaped, so the message
  // stays on one line.
  EXPECT_EQ(harness.fails("agent_chat_history", {{"conversationId", "a\"b\\c\n"}}, "InvalidInput"),
            "invalid input: not a conversation id: \"a\\\"b\\\\c\\n\"");
  harness.fails("agent_chat_history", {{"conversationId", kId}, {"cursor", "nonsense"}}, "InvalidInput");
  // beforeMs has to be a whole number that is not negative.
  harness.fails("agent_chat_history", {{"conversationId", kId}, {"beforeMs", -5}}, "");
  harness.fails("agent_chat_history", {{"conversationId", kId}, {"beforeMs", 1.5}}, "");
}

}  // namespace
}  // namespace zolt
