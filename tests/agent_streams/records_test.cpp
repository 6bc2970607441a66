/*
 * Pins down the JSON that chat sessions exchange: session records, event batches, open questions,
 * user messages and control requests. Each test builds a value, converts it and mostly compares
 * the written text, so key order and nulls count as part of the format. Two orders occur: session
 * records and events keep the order in which keys were added, while lines for the agent are sorted
 * by key.
 */
#include "agent_streams/records.h"

#include <gtest/gtest.h>

#include "agent_streams/claude_session.h"

namespace zolt::agent_streams {
namespace {

TEST(ChatRecords, BareSessionRecordWritesEveryKeyInOrderWithNulls) {
  ChatSessionInfo info;
  info.id = 9;
  info.agent_id = "claude";
  info.title = "Claude Code";
  info.cwd = "/w";
  info.program = "claude";
  info.started_ms = 1234;
  const Json json = chat_session_info_json(info);
  // Values that are not set are written as null and not left out, so a reader finds the same keys
  // in every record.
  EXPECT_EQ(json.dump(),
            R"({"id":9,"agentId":"claude","title":"Claude Code","cwd":"/w","program":"claude","args":[],"pid":null,)"
            R"("startedMs":1234,"running":true,"exitCode":null,"state":"starting","conversationId":null,)"
            R"("launchOutcome":null,"info":null,"lastOutputMs":null,"lastInputMs":null,"profileId":null,)"
            R"("worktreeId":null,"missionId":null})");
}

TEST(ChatRecords, FullSessionRecordCarriesItsValues) {
  ChatSessionInfo info;
  info.id = 3;
  info.args = {"--verbose", "-p"};
  info.pid = 4242;
  info.running = false;
  // Negative on purpose, like the profile id below: both must keep their sign.
  info.exit_code = -2;
  info.state = ChatSessionState::NeedsAnswer;
  info.conversation_id = "c0ffee";
  info.launch_outcome = agents::LaunchOutcome::NewWithHistory;
  info.info = Json::parse(R"({"models":[]})");
  info.last_output_ms = 5;
  info.last_input_ms = 6;
  info.profile_id = -7;
  info.worktree_id = "wt-1";
  const Json json = chat_session_info_json(info);
  EXPECT_EQ(json["args"], Json::parse(R"(["--verbose","-p"])"));
  EXPECT_EQ(json["pid"], 4242);
  EXPECT_EQ(json["running"], false);
  EXPECT_EQ(json["exitCode"], -2);
  EXPECT_EQ(json["state"], "needsAnswer");
  EXPECT_EQ(json["conversationId"], "c0ffee");
  EXPECT_EQ(json["launchOutcome"], "newWithHistory");
  EXPECT_EQ(json["info"].dump(), R"({"models":[]})");
  EXPECT_EQ(json["lastOutputMs"], 5);
  EXPECT_EQ(json["lastInputMs"], 6);
  EXPECT_EQ(json["profileId"], -7);
  EXPECT_EQ(json["worktreeId"], "wt-1");
}

TEST(ChatRecords, StateNamesFollowTheirNumbers) {
  const std::pair<int, const char*> cases[] = {
      {0, "starting"}, {1, "idle"}, {2, "working"}, {3, "needsAnswer"}, {4, "exited"},
  };
  for (const auto& [number, name] : cases) {
    // The cast from a plain number ties each name to its position in the enum, so reordering the
    // states fails here.
    EXPECT_EQ(chat_session_state_name(static_cast<ChatSessionState>(number)), name);
  }
}

TEST(ChatRecords, EventBatchesWriteEachKindAndAnEmptyBatch) {
  std::string empty;
  chat_events_to_json({}, empty);
  EXPECT_EQ(empty, "[]");

  // The batch is appended to the string, and what was there before has to stay.
  std::string out = "prefix:";
  chat_events_to_json({ChatEvent::message(Json::parse(R"({"type":"result"})")), ChatEvent::stderr_text("oops\n"),
                       ChatEvent::state_change(ChatSessionState::Idle), ChatEvent::info_value(Json::parse("[1]")),
                       ChatEvent::exit(std::nullopt), ChatEvent::exit(3)},
                      out);
  // An exit without a code still writes the key, with null as its value.
  EXPECT_EQ(out, R"(prefix:[{"event":"message","data":{"type":"result"}},{"event":"stderr","text":"oops\n"},)"
                 R"({"event":"state","state":"idle"},{"event":"info","info":[1]},{"event":"exit","code":null},)"
                 R"({"event":"exit","code":3}])");
}

TEST(ChatRecords, InvalidUtf8InAnEventIsReplacedNotThrown) {
  std::string out;
  // The byte ff cannot occur in valid UTF-8 and becomes one U+FFFD. The literal is split before
  // the b because b is a hex digit and would be read as part of the escape.
  chat_events_to_json({ChatEvent::stderr_text(std::string("a\xff") + "b")}, out);
  EXPECT_EQ(out,
            "[{\"event\":\"stderr\",\"text\":\"a\xEF\xBF\xBD"
            "b\"}]");
}

TEST(ChatRecords, PendingQuestionsCarryRequestThenId) {
  const Json request = Json::parse(R"({"subtype":"can_use_tool","tool_name":"Bash"})");
  EXPECT_EQ(chat_pending_questions_json("r-1", request).dump(),
            R"({"request":{"subtype":"can_use_tool","tool_name":"Bash"},"request_id":"r-1"})");
  std::unordered_map<std::string, Json> pending{{"a", Json::object()}, {"b", Json::object()}};
  const Json all = chat_pending_questions_json(pending);
  ASSERT_EQ(all.size(), 2u);
  // An unordered_map has no fixed order, so the test asks only for two entries with different ids.
  EXPECT_NE(all[0]["request_id"], all[1]["request_id"]);
}

TEST(UserMessages, DocumentsThenImagesThenTextWithSortedKeys) {
  // The image is given first, yet the document must be written first. The document's name becomes
  // its title, while the image's name does not appear in the line at all.
  const std::vector<ChatImage> attachments = {
      {"image/png", "UE5H", std::nullopt, std::string("shot.png")},
      {"application/pdf", "JVBE", std::nullopt, std::string("spec.pdf")},
  };
  EXPECT_EQ(
      user_message_line("hi", attachments, ""),
      R"({"message":{"content":[)"
      R"({"source":{"data":"JVBE","media_type":"application/pdf","type":"base64"},"title":"spec.pdf","type":"document"},)"
      R"({"source":{"data":"UE5H","media_type":"image/png","type":"base64"},"type":"image"},)"
      R"({"text":"hi","type":"text"}],"role":"user"},"parent_tool_use_id":null,"session_id":"","type":"user"})"
      "\n");
}

TEST(UserMessages, UnnamedDocumentHasNoTitleAndEmptyTextStillGetsItsBlock) {
  const Json content = user_message_content("", {{"application/pdf", "JVBE", std::nullopt, std::nullopt}});
  // The document and the empty text make two blocks: the text block is written even when there is
  // nothing to say.
  ASSERT_EQ(content.size(), 2u);
  EXPECT_FALSE(content[0].contains("title"));
  EXPECT_EQ(content[1].dump(), R"({"text":"","type":"text"})");
  EXPECT_EQ(user_message_event("x", {}, "conv")["session_id"], "conv");
}

TEST(ControlRequests, LineHasSortedKeysWhateverTheRequestOrder) {
  Json request = Json::object();
  // The subtype is set before the model, but the line has "model" first, so the keys are sorted
  // inside the request as well as around it.
  request["subtype"] = "set_model";
  request["model"] = "opus";
  EXPECT_EQ(control_request_line(request, "zolt-7"),
            R"({"request":{"model":"opus","subtype":"set_model"},"request_id":"zolt-7","type":"control_request"})"
            "\n");
}

}  // namespace
}  // namespace zolt::agent_streams
