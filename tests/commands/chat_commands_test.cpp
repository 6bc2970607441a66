/*
 * Drives chat sessions from start to removal and checks them from both ends: the events a page
 * receives on its channel, and the lines the agent process reads on its input. A test starts a
 * session, gets its id, and sends further commands with that id. The agent runs as a separate
 * process, so results arrive later; tests wait for a result, a session state or a number of input
 * lines before they compare. Refusals are checked by error kind and exact message, along with what
 * they must leave untouched. Teammate runs and audit rows are read back from the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "base/base64.h"
#include "base/json.h"
#include "chat/chat_start.h"
#include "commands/chat_fixture.h"

namespace zolt::commands {
namespace {

namespace fs = std::filesystem;

// The agent_chat_* commands through the dispatcher, with the stream-json stand-in for Claude Code
// running as a real process and real channels recording what the page would get.
class ChatCommandsTest : public ::testing::Test, public test::ChatFixture {
 protected:
  // Chats start only in a trusted folder, so trust is given up front; StartRefusals takes it away
  // again.
  ChatCommandsTest() { trust(); }

  // Starts a Claude session and returns its id, or 0 when the answer has none. Without a task in
  // `extra` no first message is sent, and the session waits idle.
  std::uint32_t started(Json extra = Json::object(), int channel_id = 1) {
    const Json info = start("claude", std::move(extra), channel_id);
    return info.value("id", 0u);
  }

  // The text of every "result" message on channel `id`, in order.
  std::vector<std::string> result_texts(std::uint64_t id) const {
    std::vector<std::string> texts;
    for (const auto& event : events(id)) {
      // The event name is checked first because state and exit events carry no `data`, and reading
      // a missing key of a const Json is undefined.
      if (event.value("event", "") == "message" && event["data"].value("type", "") == "result") {
        texts.push_back(event["data"].value("result", ""));
      }
    }
    return texts;
  }

  // The control requests and control responses the agent read, as lines.
  std::vector<Json> agent_lines_of_type(const std::string& type, std::size_t at_least = 0) const {
    std::vector<Json> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      out.clear();
      for (const auto& line : agent_input()) {
        if (line.value("type", "") == type) out.push_back(line);
      }
      if (out.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return out;
  }

  // Takes the first text block rather than the first block, since documents and images come before
  // the text. A message without text gives an empty string.
  static std::string user_text(const Json& line) {
    for (const auto& block : line["message"]["content"]) {
      if (block.value("type", "") == "text") return block.value("text", "");
    }
    return "";
  }
};

TEST_F(ChatCommandsTest, AClaudeSessionFromStartToSecondTurn) {
  // Both variables are set in the app's own environment before the start, so the check on the
  // recorded environment further down shows that they are held back from the agent.
  env.set("ZOLT_BROWSER_TOKEN", "leaked-token");
  env.set("ZOLT_PRIVATE_TEST_SECRET", "do-not-pass");
  const Json info = start("claude", {{"task", "hello there"}, {"model", " opus "}});

  // The order of the fields is part of the comparison, not just their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "agentId", "title", "cwd", "program", "args", "pid", "startedMs",
                                            "running", "exitCode", "state", "conversationId", "launchOutcome", "info",
                                            "lastOutputMs", "lastInputMs", "profileId", "worktreeId", "missionId"}));
  EXPECT_EQ(info["agentId"], "claude");
  EXPECT_EQ(info["title"], "Claude Code");
  EXPECT_EQ(info["state"], "starting");
  EXPECT_EQ(info["running"], true);
  EXPECT_TRUE(info["launchOutcome"].is_null());
  EXPECT_EQ(info["cwd"], fs::canonical(repo.path()).string());
  const auto args = info["args"].get<std::vector<std::string>>();
  // Guards the iterator arithmetic below, which reads the first seven arguments.
  ASSERT_GE(args.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
            std::vector<std::string>(std::begin(chat::kClaudeStreamArgs), std::end(chat::kClaudeStreamArgs)));
  // The model was given as ` opus ` and reaches the command line trimmed.
  EXPECT_NE(std::find(args.begin(), args.end(), "--model=opus"), args.end());
  // The app picks the conversation id itself and passes it to the agent, so it is known before the
  // agent has said anything.
  ASSERT_TRUE(info["conversationId"].is_string());
  EXPECT_NE(std::find(args.begin(), args.end(), "--session-id=" + info["conversationId"].get<std::string>()),
            args.end());
  EXPECT_EQ(args.back(), "--add-dir=" + data.path() + "/chats/files");
  // The task is the first message, never an argument.
  for (const auto& arg : args) EXPECT_EQ(arg.find("hello there"), std::string::npos) << arg;

  ASSERT_TRUE(wait_results(1, 1));
  const Json recorded = claude_start();
  // Compares the arguments the process really received with those reported to the page.
  EXPECT_EQ(recorded["args"].get<std::vector<std::string>>(), args);
  EXPECT_FALSE(recorded["env"].contains("ZOLT_BROWSER_TOKEN"));
  EXPECT_FALSE(recorded["env"].contains("ZOLT_PRIVATE_TEST_SECRET"));
  // The initialize request must be the first line the agent reads; the task follows as an ordinary
  // user message.
  const auto input = agent_input(2);
  ASSERT_GE(input.size(), 2u);
  EXPECT_EQ(input[0]["type"], "control_request");
  EXPECT_EQ(input[0]["request"]["subtype"], "initialize");
  EXPECT_EQ(input[1]["type"], "user");
  EXPECT_EQ(user_text(input[1]), "hello there");

  const std::uint32_t id = info["id"];
  ok("agent_chat_send", {{"id", id}, {"text", "second turn"}});
  ASSERT_TRUE(wait_results(1, 2));
  // The result message comes before the change back to idle. Waiting until idle is the last event
  // means the recording is complete before its order is examined.
  ASSERT_TRUE(wait_events(1, [](const auto& events) {
    return !events.empty() && events.back().value("event", "") == "state" && events.back()["state"] == "idle";
  }));
  EXPECT_EQ(result_texts(1), (std::vector<std::string>{"You said: hello there", "You said: second turn"}));

  // Every message on the channel is one batch: an array of event objects, none over the limit.
  for (const auto& batch : batches(1)) {
    ASSERT_TRUE(batch.is_array());
    EXPECT_GE(batch.size(), 1u);
    EXPECT_LE(batch.size(), 512u);
  }
  // In recording order: the state reaches working, the echo of the message comes before the answer,
  // and the answer's pieces come in order.
  const auto all = events(1);
  std::string streamed;
  // Positions in the event list, with -1 for not seen yet; only the first occurrence of each is
  // kept.
  int echo = -1, first_result = -1, working = -1;
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    const Json& event = all[i];
    if (event["event"] == "state" && event["state"] == "working" && working < 0) working = i;
    if (event["event"] != "message") continue;
    const Json& message = event["data"];
    if (message.value("type", "") == "user" && echo < 0) echo = i;
    if (message.value("type", "") == "result" && first_result < 0) first_result = i;
    // Pieces are collected only up to the first result, so the second turn's text does not mix
    // into the first answer.
    if (message.value("type", "") == "stream_event" && first_result < 0) {
      const Json& delta = message["event"].value("delta", Json::object());
      streamed += delta.value("text", "");
    }
  }
  EXPECT_GE(working, 0);
  EXPECT_LT(echo, first_result);
  EXPECT_EQ(streamed, "You said: hello there");

  const auto rows = audit_rows();
  ASSERT_FALSE(rows.empty());
  // An audit row reads action, target and detail, joined by bars. The detail names the agent and
  // the full path of the program that was started.
  EXPECT_EQ(rows.back(),
            "agent.chat|" + fs::canonical(repo.path()).string() + "|Claude Code: " + bin.path() + "/claude");
}

TEST_F(ChatCommandsTest, DetachAttachAndReplay) {
  const std::uint32_t id = started({{"task", "one"}});
  ASSERT_TRUE(wait_results(1, 1));
  EXPECT_TRUE(ok("agent_chat_detach", {{"id", id}}).is_null());
  // Detaching again, or detaching an unknown session, is accepted quietly, whereas attaching to an
  // unknown one is an error.
  EXPECT_TRUE(ok("agent_chat_detach", {{"id", id}}).is_null());
  EXPECT_TRUE(ok("agent_chat_detach", {{"id", 999}}).is_null());

  // While no view is attached the session goes on; its events are kept for the next view.
  ok("agent_chat_send", {{"id", id}, {"text", "two"}});
  // No channel receives this turn, so the wait has to watch the session's state instead of
  // counting results.
  ASSERT_TRUE(wait_session(id, "state", "idle"));
  EXPECT_EQ(result_texts(1), std::vector<std::string>{"You said: one"});

  const Json attached = ok("agent_chat_attach", {{"id", id}, {"onEvent", channel(2)}});
  ASSERT_TRUE(attached.contains("meta") && attached.contains("replay")) << attached.dump();
  EXPECT_EQ(attached.begin().key(), "meta");
  EXPECT_EQ(attached["meta"]["id"], id);
  EXPECT_EQ(attached["meta"]["state"], "idle");
  // The replay covers the whole session: turn one, which channel 1 already showed live, and turn
  // two, which ran with no view attached, make two results.
  int replayed_results = 0;
  for (const auto& event : attached["replay"]) {
    EXPECT_NE(event["event"], "state") << "state changes are live only";
    if (event["event"] == "message" && event["data"].value("type", "") == "result") ++replayed_results;
  }
  EXPECT_EQ(replayed_results, 2);

  ok("agent_chat_send", {{"id", id}, {"text", "three"}});
  ASSERT_TRUE(wait_results(2, 1));
  // The replay came in the answer to the attach, so channel 2 itself carries only what happened
  // afterwards.
  EXPECT_EQ(result_texts(2), std::vector<std::string>{"You said: three"});

  // A second view takes over: the first one gets nothing recorded after the swap.
  ok("agent_chat_attach", {{"id", id}, {"onEvent", channel(3)}});
  ok("agent_chat_send", {{"id", id}, {"text", "four"}});
  ASSERT_TRUE(wait_results(3, 1));
  // Channel 2 is checked for silence only after the fourth turn has finished; earlier, a stray
  // event could still be on its way.
  ASSERT_TRUE(wait_session(id, "state", "idle"));
  EXPECT_EQ(result_texts(2), std::vector<std::string>{"You said: three"});
  EXPECT_EQ(result_texts(1), std::vector<std::string>{"You said: one"});

  EXPECT_EQ(fails("agent_chat_attach", {{"id", 999}, {"onEvent", channel(4)}}, "Terminal"),
            "terminal: no agent session 999");
}

TEST_F(ChatCommandsTest, AnExitedSessionReplaysItsEventsEndingWithTheExit) {
  const std::uint32_t id = started({{"task", "exit 4"}});
  ASSERT_TRUE(wait_session(id, "running", false));
  const Json attached = ok("agent_chat_attach", {{"id", id}, {"onEvent", channel(2)}});
  EXPECT_EQ(attached["meta"]["state"], "exited");
  EXPECT_EQ(attached["meta"]["exitCode"], 4);
  ASSERT_FALSE(attached["replay"].empty());
  EXPECT_EQ(attached["replay"].back(), (Json{{"event", "exit"}, {"code", 4}}));
}

TEST_F(ChatCommandsTest, PermissionQuestionsAllowedDeniedAndAlways) {
  const std::uint32_t id = started();
  EXPECT_EQ(ok("agent_chat_pending", {{"id", id}}), Json::array());

  // Sends a message that makes the agent ask for permission, waits for the one open question and
  // returns its request id. It returns an empty string when the count is wrong, because fatal
  // assertions cannot be used in a lambda that returns a value.
  const auto ask = [&](int turn) {
    ok("agent_chat_send", {{"id", id}, {"text", "ask permission"}});
    EXPECT_TRUE(wait_session(id, "state", "needsAnswer")) << "turn " << turn;
    const Json pending = ok("agent_chat_pending", {{"id", id}});
    EXPECT_EQ(pending.size(), 1u) << pending.dump();
    if (pending.size() != 1) return std::string();
    EXPECT_EQ(pending[0]["request"]["subtype"], "can_use_tool");
    EXPECT_EQ(pending[0]["request"]["tool_name"], "Bash");
    return pending[0]["request_id"].get<std::string>();
  };

  const std::string first = ask(1);
  EXPECT_TRUE(
      ok("agent_chat_answer", {{"id", id}, {"requestId", first}, {"allow", true}, {"always", false}}).is_null());
  ASSERT_TRUE(wait_results(1, 1));
  // An answer closes the question, so answering the same id again is refused and not sent to the
  // agent a second time.
  EXPECT_EQ(fails("agent_chat_answer", {{"id", id}, {"requestId", first}, {"allow", true}, {"always", false}},
                  "InvalidInput"),
            "invalid input: that question is no longer open");

  // A refusal with `always` set is still a plain deny. The null message is replaced by the default
  // sentence checked below.
  const std::string second = ask(2);
  ok("agent_chat_answer",
     {{"id", id}, {"requestId", second}, {"allow", false}, {"always", true}, {"message", nullptr}});
  ASSERT_TRUE(wait_results(1, 2));

  const std::string third = ask(3);
  ok("agent_chat_answer", {{"id", id}, {"requestId", third}, {"allow", true}, {"always", true}});
  ASSERT_TRUE(wait_results(1, 3));
  EXPECT_EQ(result_texts(1), (std::vector<std::string>{"allowed", "denied", "allowed"}));
  EXPECT_EQ(ok("agent_chat_pending", {{"id", id}}), Json::array());

  // Three answers were given and exactly three lines may reach the agent; the refused repeat must
  // not appear among them.
  const auto answers = agent_lines_of_type("control_response", 3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["response"]["request_id"], first);
  // An allow hands the tool's own input back as `updatedInput`, together with the id of the tool
  // use it belongs to.
  EXPECT_EQ(answers[0]["response"]["response"],
            (Json{{"behavior", "allow"}, {"updatedInput", {{"command", "rm -rf build"}}}, {"toolUseID", "toolu_1"}}));
  EXPECT_EQ(
      answers[1]["response"]["response"],
      (Json{{"behavior", "deny"}, {"message", "The user declined this in ZOLTMIRVA."}, {"toolUseID", "toolu_2"}}));
  // No suggestions came with the question, so "always" has nothing to add.
  EXPECT_FALSE(answers[2]["response"]["response"].contains("updatedPermissions"));

  // Answering moved the session on from waiting to working.
  const auto all = events(1);
  bool answered_then_working = false;
  // Finds the first needsAnswer state, then looks at the next state event after it, skipping
  // messages in between. The loop starts at 1 because it looks back one event. If no such pair
  // exists the flag stays false and the test fails.
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i - 1]["event"] == "state" && all[i - 1]["state"] == "needsAnswer") {
      for (std::size_t j = i; j < all.size(); ++j) {
        if (all[j]["event"] == "state") {
          answered_then_working = all[j]["state"] == "working";
          break;
        }
      }
      break;
    }
  }
  EXPECT_TRUE(answered_then_working);
  EXPECT_EQ(fails("agent_chat_pending", {{"id", 999}}, "Terminal"), "terminal: no agent session 999");
}

TEST_F(ChatCommandsTest, ClaudeControlsWriteTheirLines) {
  const std::uint32_t id = started();
  // Waiting for idle puts the initialize request ahead of the controls, which the comparison by
  // position relies on.
  ASSERT_TRUE(wait_session(id, "state", "idle"));

  EXPECT_TRUE(ok("agent_chat_interrupt", {{"id", id}}).is_null());
  ok("agent_chat_set_model", {{"id", id}, {"model", " sonnet "}});
  // A blank model and a missing one both send null, which drops the earlier choice of sonnet.
  ok("agent_chat_set_model", {{"id", id}, {"model", "  "}});
  ok("agent_chat_set_model", {{"id", id}});
  ok("agent_chat_set_mode", {{"id", id}, {"mode", "editAuto"}});
  // A mode may be a plain name or an object with the name as its only key. A missing mode means
  // the default one.
  ok("agent_chat_set_mode", {{"id", id}, {"mode", {{"plan", nullptr}}}});
  ok("agent_chat_set_mode", {{"id", id}});
  // One initialize, one interrupt, three model changes and three mode changes make eight.
  const auto requests = agent_lines_of_type("control_request", 8);
  ASSERT_EQ(requests.size(), 8u);
  const std::vector<Json> expected = {
      {{"subtype", "initialize"}},
      {{"subtype", "interrupt"}},
      {{"subtype", "set_model"}, {"model", "sonnet"}},
      {{"subtype", "set_model"}, {"model", nullptr}},
      {{"subtype", "set_model"}, {"model", nullptr}},
      {{"subtype", "set_permission_mode"}, {"mode", "acceptEdits"}},
      {{"subtype", "set_permission_mode"}, {"mode", "plan"}},
      {{"subtype", "set_permission_mode"}, {"mode", "default"}},
  };
  // Collects the request ids; a repeated one would make the set smaller than the list.
  std::set<std::string> ids;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Key order is the writer's business; compare as unordered objects.
    EXPECT_EQ(nlohmann::json::parse(requests[i]["request"].dump()), nlohmann::json::parse(expected[i].dump())) << i;
    ids.insert(requests[i]["request_id"].get<std::string>());
    EXPECT_TRUE(requests[i]["request_id"].get<std::string>().starts_with("zolt-"));
  }
  EXPECT_EQ(ids.size(), requests.size());

  // Clearing is not a control request: the agent gets `/clear` as a user message.
  ok("agent_chat_clear", {{"id", id}});
  const auto users = agent_lines_of_type("user", 1);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(user_text(users[0]), "/clear");

  EXPECT_EQ(fails("agent_chat_set_effort", {{"id", id}, {"effort", "high"}}, "InvalidInput"),
            "invalid input: Claude Code takes the reasoning effort when it starts");
  // The name is checked before the session is looked for.
  EXPECT_EQ(fails("agent_chat_set_model", {{"id", 999}, {"model", "-rf"}}, "InvalidInput"),
            "invalid input: not a model name: -rf");
  // Mode names are case-sensitive. An unknown one fails while the arguments are decoded, so the
  // error is a plain string and not an object with a kind.
  const auto bad_mode = call("agent_chat_set_mode", {{"id", id}, {"mode", "Plan"}});
  EXPECT_FALSE(bad_mode.ok);
  EXPECT_TRUE(bad_mode.value.is_string()) << bad_mode.value.dump();

  for (const char* command : {"agent_chat_interrupt", "agent_chat_clear", "agent_chat_stop", "agent_chat_set_mode"}) {
    EXPECT_EQ(fails(command, {{"id", 999}}, "Terminal"), "terminal: no agent session 999") << command;
  }
}

TEST_F(ChatCommandsTest, StopKeepsTheSessionListedAndRemoveForgetsIt) {
  const std::uint32_t first = started({}, 1);
  const std::uint32_t second = started({}, 2);
  // Ids grow with each start, and the list below keeps that order.
  EXPECT_GT(second, first);
  std::vector<std::uint32_t> listed;
  for (const auto& info : ok("agent_chat_list")) listed.push_back(info["id"]);
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{first, second}));

  EXPECT_TRUE(ok("agent_chat_stop", {{"id", first}}).is_null());
  ASSERT_TRUE(wait_session(first, "state", "exited"));
  EXPECT_EQ(session(first)["running"], false);
  EXPECT_TRUE(session(first)["exitCode"].is_null());  // killed by a signal
  // The exit must be the last event on the channel. Its code is null because a process ended by a
  // signal has no exit code.
  ASSERT_TRUE(wait_events(1, [](const auto& events) {
    return !events.empty() && events.back() == Json{{"event", "exit"}, {"code", nullptr}};
  }));
  EXPECT_EQ(fails("agent_chat_send", {{"id", first}, {"text", "anyone?"}}, "Terminal"),
            "terminal: the agent is not running");

  EXPECT_TRUE(ok("agent_chat_remove", {{"id", first}}).is_null());
  // Removal can be repeated, and an unknown id is accepted too, so a page need not know whether
  // the session is still there.
  EXPECT_TRUE(ok("agent_chat_remove", {{"id", first}}).is_null());
  EXPECT_TRUE(ok("agent_chat_remove", {{"id", 999}}).is_null());
  listed.clear();
  for (const auto& info : ok("agent_chat_list")) listed.push_back(info["id"]);
  EXPECT_EQ(listed, std::vector<std::uint32_t>{second});

  // Removing a running session stops it too.
  const int pid = session(second)["pid"];
  ok("agent_chat_remove", {{"id", second}});
  EXPECT_EQ(ok("agent_chat_list"), Json::array());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Signal 0 delivers nothing and only reports whether the process still exists. The loop allows
  // up to 30 seconds, because the process may end some time after the command has answered.
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the agent outlived its removed session";
}

TEST_F(ChatCommandsTest, StartRefusals) {
  // Both programs are installed, so the refusals below cannot come from a missing program.
  install("gemini");
  install("codex");
  const std::string trust_message = chat::kUntrustedChatMessage;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Json args;
    std::string kind;
    std::string message;
  };
  // Cases run in order on one fixture, and the last two change it for good: one withdraws trust,
  // the next closes the workspace. A case that needs a trusted folder has to stand before them.
  const std::vector<Case> cases = {
      {"an agent without a structured mode",
       [] {},
       {{"agentId", "gemini"}},
       "InvalidInput",
       "invalid input: Gemini CLI has no structured mode ZOLT can use; it runs in a terminal"},
      {"an unknown agent", [] {}, {{"agentId", "nope"}}, "InvalidInput", "invalid input: unknown agent: nope"},
      {"Codex asked to copy",
       [] {},
       {{"agentId", "codex"}, {"fork", true}},
       "InvalidInput",
       "invalid input: Codex cannot copy a conversation"},
      {"Codex asked to copy a conversation by id",
       [] {},
       {{"agentId", "codex"},
        {"fork", true},
        {"resume", true},
        {"conversationId", "0b5ad7d2-5c43-4c55-9a3e-3c1f2a9e7d10"}},
       "InvalidInput",
       "invalid input: Codex cannot copy a conversation"},
      {"Codex resuming without an id",
       [] {},
       {{"agentId", "codex"}, {"resume", true}},
       "InvalidInput",
       "invalid input: in the chat view Codex resumes a conversation by its id only"},
      {"Codex with a model that begins with a space",
       [] {},
       {{"agentId", "codex"}, {"model", " gpt-5"}},
       "InvalidInput",
       "invalid input: not a model name:  gpt-5"},
      {"a restricted folder",
       [&] { ok("workspace_trust_set", {{"trusted", false}}); },
       {{"agentId", "claude"}},
       "Conflict",
       trust_message},
      {"no workspace",
       [&] { set_open_workspace(*state, std::nullopt); },
       {{"agentId", "claude"}},
       "Conflict",
       trust_message},
  };
  for (const auto& c : cases) {
    c.arrange();
    // These are the arguments shared by the cases; a case's own values are written over them, as
    // with `resume` for Codex.
    Json args{{"resume", false}, {"onEvent", channel(1)}};
    for (auto& [key, value] : c.args.items()) args[key] = value;
    EXPECT_EQ(fails("agent_chat_start", args, c.kind), c.message) << c.what;
  }
  EXPECT_EQ(ok("agent_chat_list"), Json::array());
  // A refused start must leave no trace: no session in the list, no chat row in the audit and no
  // session number used.
  for (const auto& row : audit_rows()) EXPECT_FALSE(row.starts_with("agent.chat|")) << row;
  EXPECT_EQ(state->next_session_id.load(), 0u) << "a refused start used up a session number";
}

TEST_F(ChatCommandsTest, SendRefusals) {
  const std::uint32_t id = started();
  // 5 << 20 is 5242880 bytes, exactly 5 MiB; the one byte added in the case below puts the image
  // over the limit.
  const std::string five_mib(5u << 20, 'i');
  const Json small_image{{"mediaType", "image/png"}, {"data", base::base64_encode("png")}};
  struct Case {
    const char* what;
    Json args;
    std::string kind;
    std::string message;
  };
  // Images do not make up for missing text, so blank text is refused even with two valid ones. The
  // PDF case writes a real file to a folder outside the workspace, so it is refused for its place
  // and not for its content.
  const std::vector<Case> cases = {
      {"blank text with images",
       {{"text", " \n\t"}, {"images", Json::array({small_image, small_image})}},
       "InvalidInput",
       "invalid input: the message is empty"},
      {"an image over 5 MiB",
       {{"text", "look"},
        {"images", Json::array({{{"mediaType", "image/png"}, {"data", base::base64_encode(five_mib + "x")}}})}},
       "InvalidInput",
       "invalid input: an image is larger than 5 MB"},
      {"a file that is no PDF",
       {{"text", "read"}, {"documents", Json::array({repo.path() + "/a.txt"})}},
       "InvalidInput",
       "invalid input: " + fs::canonical(repo.path()).string() + "/a.txt is not a PDF"},
      {"a PDF outside the workspace",
       {{"text", "read"}, {"documents", Json::array({record.write("x.pdf", "%PDF-1")})}},
       "OutsideWorkspace",
       ""},
      {"an unknown session", {{"id", 999}, {"text", "hi"}}, "Terminal", "terminal: no agent session 999"},
  };
  for (const auto& c : cases) {
    // The live session's id is the default; the unknown-session case replaces it with its own.
    Json args{{"id", id}};
    for (auto& [key, value] : c.args.items()) args[key] = value;
    const std::string message = fails("agent_chat_send", args, c.kind);
    // An empty expected message means that only the error kind is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
  EXPECT_TRUE(agent_lines_of_type("user").empty()) << "a refused message reached the agent";
}

TEST_F(ChatCommandsTest, ClaudeGetsPdfsThenImagesThenTheTextInOneMessage) {
  const std::uint32_t id = started();
  const std::string pdf = repo.write("docs/guide.pdf", "%PDF-1.4 guide");
  // This file lies outside the workspace but inside the chat files folder, which is the second
  // place documents may come from.
  const std::string files_pdf = data.path() + "/chats/files/f00d/notes.pdf";
  fs::create_directories(fs::path(files_pdf).parent_path());
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the message is sent.
  std::ofstream(files_pdf) << "%PDF-1.7 notes";
  ok("agent_chat_send", {{"id", id},
                         {"text", "what do these say?"},
                         {"images", Json::array({Json::array({"image/gif", base::base64_encode("gif")})})},
                         {"documents", Json::array({pdf, files_pdf})}});
  const auto users = agent_lines_of_type("user", 1);
  ASSERT_EQ(users.size(), 1u);
  const Json& content = users[0]["message"]["content"];
  // Two documents, one image and one text make four blocks. The documents keep the order in which
  // they were given, and each is titled with its file name alone.
  ASSERT_EQ(content.size(), 4u) << content.dump();
  EXPECT_EQ(content[0]["type"], "document");
  EXPECT_EQ(content[0]["title"], "guide.pdf");
  EXPECT_EQ(content[0]["source"]["data"], base::base64_encode("%PDF-1.4 guide"));
  EXPECT_EQ(content[0]["source"]["media_type"], "application/pdf");
  EXPECT_EQ(content[1]["title"], "notes.pdf");
  EXPECT_EQ(content[2]["type"], "image");
  // The image was passed as a pair of type and data here, where SendRefusals uses an object with
  // named fields; both forms are read.
  EXPECT_EQ(content[2]["source"]["media_type"], "image/gif");
  EXPECT_EQ(content[2]["source"]["data"], base::base64_encode("gif"));
  EXPECT_EQ(content[3], (Json{{"text", "what do these say?"}, {"type", "text"}}));
  EXPECT_FALSE(fs::exists(data.path() + "/chats/images")) << "Claude Code's images are never written to files";
}

TEST_F(ChatCommandsTest, TheBrowserToolsAreRegisteredUnderTheSessionsTitleBeforeTheChatFilesFolder) {
  // With the ports set, the start adds two arguments for the browser tools.
  state->agent_browser->port.fill(41000);
  const std::int64_t ada = add_teammate("Ada", "claude", "reviewer", "Review carefully.");
  const Json info = start("claude", {{"profileId", ada}});
  const auto args = info["args"].get<std::vector<std::string>>();
  ASSERT_GE(args.size(), 3u);
  // Positions are counted from the end, as the number of arguments before them may vary. The chat
  // files folder stays last.
  EXPECT_TRUE(args[args.size() - 3].starts_with("--mcp-config=")) << args[args.size() - 3];
  EXPECT_TRUE(args[args.size() - 2].starts_with("--allowedTools=")) << args[args.size() - 2];
  EXPECT_EQ(args.back(), "--add-dir=" + data.path() + "/chats/files");

  // The registry is read under its own lock, held to the end of the test. The one entry carries
  // the session's title, made of the teammate's name and role.
  std::lock_guard lock(state->agent_browser->registry_lock);
  ASSERT_EQ(state->agent_browser->registry.size(), 1u);
  EXPECT_EQ(state->agent_browser->registry.begin()->second.name, "Ada · reviewer");
}

TEST_F(ChatCommandsTest, ATeammatesRunIsClosedHoweverItsSessionEnds) {
  const std::int64_t ada = add_teammate("Ada", "claude", "reviewer", "Review carefully.");
  // A teammate's session opens a run in the store. Here the agent quits by itself, so the run ends
  // with code 0.
  const Json info = start("claude", {{"profileId", ada}, {"task", "exit 0"}});
  EXPECT_EQ(info["profileId"], ada);
  EXPECT_EQ(info["title"], "Ada · reviewer");
  const std::int64_t run = last_run();
  EXPECT_EQ(run_end(run), "0|exited");
  const auto rows = audit_rows();
  // For a teammate the audit detail puts the name first and the agent in brackets.
  EXPECT_EQ(rows.back(),
            "agent.chat|" + fs::canonical(repo.path()).string() + "|Ada (Claude Code): " + bin.path() + "/claude");

  const std::uint32_t killed = start("claude", {{"profileId", ada}})["id"];
  const std::int64_t killed_run = last_run();
  ok("agent_chat_stop", {{"id", killed}});
  // A stopped session closes its run too, with null for the code because the process was killed.
  EXPECT_EQ(run_end(killed_run), "null|exited");

  // A program that cannot run: the start fails, the run is closed, nothing stays registered.
  const std::string path = bin.path() + "/claude";
  // Taking away the execute permission leaves the program in place but makes it impossible to run,
  // so the failure comes at the launch itself.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // The two earlier sessions may still be listed, so the count is taken now and compared after the
  // failed start.
  const std::size_t listed = ok("agent_chat_list").size();
  const std::string message =
      fails("agent_chat_start", {{"agentId", "claude"}, {"resume", false}, {"profileId", ada}, {"onEvent", channel(9)}},
            "Terminal");
  EXPECT_TRUE(message.starts_with("terminal: could not start " + path)) << message;
  EXPECT_EQ(run_end(last_run()), "null|failed to start");
  // A different id shows that the failed start opened a run of its own and closed it, and that the
  // check above did not read the earlier one.
  EXPECT_NE(last_run(), killed_run);
  EXPECT_EQ(ok("agent_chat_list").size(), listed);
}

}  // namespace
}  // namespace zolt::commands
