// Codex chat sessions end to end: real `codex exec` stand-ins (tests/fixtures/agents/codex-exec) run
// one process per turn, and their events reach the session's listener and record.
#include "agent_streams/codex_turns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "agent_streams/claude_session.h"
#include "agent_streams/records.h"
#include "agent_streams/registry.h"
#include "agent_streams/session_events.h"
#include "support/temp_dir.h"

namespace zolt::agent_streams {
namespace {

using namespace std::chrono_literals;

std::string fixture() {
  return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/codex-exec";
}

// Every event the listener got, as JSON, with a wait for a condition on them.
class JsonEventLog : public std::enable_shared_from_this<JsonEventLog> {
 public:
  ChatListener listener() {
    // The callback owns a reference to the log, so a late event still lands in a live object.
    // shared_from_this needs the log to be held by a shared_ptr already; on a plain local object
    // it throws std::bad_weak_ptr.
    return [self = shared_from_this()](ChatEvent event) { self->add(event); };
  }

  void add(const ChatEvent& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(SortedJson(chat_event_json(event)));
    m_changed.notify_all();
  }

  // Waits until `done` holds for the events so far; fails the test after a generous limit.
  bool wait(const std::function<bool(const std::vector<SortedJson>&)>& done, std::chrono::seconds limit = 20s) {
    // Looked at again every few milliseconds too, since the session's record changes without an event.
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    // The condition runs with m_mutex held, so it must work on the events passed in and not call
    // events(), which would lock the same non-recursive mutex again. It is checked before the
    // deadline, so a condition that already holds passes at once. On timeout the answer is only
    // false, and the caller has to assert it.
    while (!done(m_events)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      m_changed.wait_for(lock, 10ms);
    }
    return true;
  }

  std::vector<SortedJson> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<SortedJson> m_events;
};

bool is_message(const SortedJson& e, const char* type) {
  // The event kind is tested first because the other kinds, such as stderr with its text, have no
  // data key, and reading a missing key from a const object is undefined.
  return e.value("event", "") == "message" && e["data"].value("type", "") == type;
}

std::size_t count_of(const std::vector<SortedJson>& events, const char* type) {
  std::size_t n = 0;
  for (const auto& e : events) n += is_message(e, type) ? 1 : 0;
  return n;
}

std::vector<SortedJson> messages(const std::vector<SortedJson>& events, const char* type) {
  std::vector<SortedJson> out;
  for (const auto& e : events) {
    // Only the inner data is kept, in order of arrival, so tests can index turns directly.
    if (is_message(e, type)) out.push_back(e["data"]);
  }
  return out;
}

std::string user_text(const SortedJson& user) {
  // Attachments come before the text in a user message, so the text is the last block.
  return user["message"]["content"].back().value("text", "");
}

std::vector<SortedJson> json_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<SortedJson> out;
  // A file that does not exist gives an empty list, while a line that is not valid JSON throws and
  // fails the test.
  for (std::string line; std::getline(in, line);) out.push_back(SortedJson::parse(line));
  return out;
}

bool exists(const std::string& path) {
  // stat succeeds for folders as well as files, which the check on the record folder relies on.
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

class CodexTurns : public testing::Test {
 protected:
  // Registers a session running the fake codex; `env` adds to the fake's environment.
  ChatSessionInfo start(std::optional<std::string> prompt = std::nullopt, std::vector<EnvEntry> env = {},
                        std::string program = fixture()) {
    // Without a prompt the session is registered but runs no turn until the first send. With one,
    // the first turn starts during registration, so a program that cannot be started shows up here
    // as an error.
    SessionLaunch launch;
    launch.program = std::move(program);
    launch.cwd = m_dir.path();
    launch.title = "Codex";
    launch.agent_id = "codex";
    launch.initial_prompt = std::move(prompt);
    // The callback copies the shared pointer instead of capturing the fixture, which may be gone
    // when it is called.
    launch.on_exit = [exits = m_exits](std::optional<std::int32_t> code) {
      std::lock_guard lock(exits->mutex);
      exits->codes.push_back(code);
    };
    CodexSettings settings;
    settings.record_folder = m_dir / "chats/codex";
    // The fake logs each run's arguments and prompt here, one JSON line per process, and runs()
    // reads them back. It sits in the temporary folder, so tests do not see each other's runs.
    settings.env = {{"FAKE_CODEX_LOG", m_dir / "runs.jsonl"}};
    settings.env.insert(settings.env.end(), env.begin(), env.end());
    auto info = register_chat_session(m_registry, m_id, std::move(launch), std::move(settings),
                                      Json{{"effort", nullptr}}, m_log->listener());
    // GoogleTest's ASSERT macros work only in functions returning void, so a failed registration
    // is thrown instead. One test below expects exactly this exception.
    if (!info) throw std::runtime_error(app_error_message(info.error()));
    return *info;
  }

  // The result is dereferenced unchecked, here and in info(), so both may be called only while
  // m_id is registered.
  std::shared_ptr<ChatSession> session() { return *chat_session_get(m_registry, m_id); }
  ChatSessionInfo info() { return *chat_session_launch_spec(m_registry, m_id); }
  Result<void> send(std::string text, std::vector<ChatImage> images = {}) {
    return chat_session_send(m_registry, m_id, std::move(text), std::move(images));
  }
  std::vector<SortedJson> runs() { return json_lines(m_dir / "runs.jsonl"); }

  bool wait_results(std::size_t n) {
    // At least n, not exactly n: a further result arriving between two looks must not make the
    // wait miss its moment. Tests that care about the exact number assert it separately.
    return m_log->wait([n](const auto& events) { return count_of(events, "result") >= n; });
  }
  // The n-th result has arrived and its turn is over: the process is gone and nothing else runs.
  bool wait_idle_after_results(std::size_t n) {
    // n counts all results since the session began, not those since the last call, so a test with
    // several turns passes the running total. A clear that waited in the queue adds a result too.
    return wait_results(n) && m_log->wait([&](const auto&) {
      auto now = info();
      return now.state == ChatSessionState::Idle && !now.pid;
    });
  }
  std::size_t exit_calls() {
    std::lock_guard lock(m_exits->mutex);
    return m_exits->codes.size();
  }

  void TearDown() override {
    // A test whose start failed, or that never called start, has nothing registered and nothing to
    // stop. Otherwise the session is stopped and given time to end before the registry and the
    // temporary folder are destroyed; stopping one that has already ended is allowed.
    if (auto found = chat_session_get(m_registry, m_id)) {
      chat_session_stop(m_registry, m_id);
      m_log->wait([&](const auto&) { return !info().running; });
    }
  }

  // Declared first so that it is destroyed last, after the registry whose sessions use paths
  // inside it.
  zolt::test::TempDir m_dir;
  ChatSessionRegistry m_registry;
  // Shared with the session's callbacks, which a turn's threads may still call after the test.
  std::shared_ptr<JsonEventLog> m_log = std::make_shared<JsonEventLog>();
  struct Exits {
    std::mutex mutex;
    std::vector<std::optional<std::int32_t>> codes;
  };
  std::shared_ptr<Exits> m_exits = std::make_shared<Exits>();
  std::uint32_t m_id = 7;
};

TEST_F(CodexTurns, TurnEndToEndThenTheNextTurnResumesTheThread) {
  auto started = start("hello there");
  EXPECT_EQ(started.args.front(), "exec");
  ASSERT_TRUE(wait_idle_after_results(1));

  auto events = m_log->events();
  auto users = messages(events, "user");
  ASSERT_EQ(users.size(), 1U);
  EXPECT_EQ(user_text(users[0]), "hello there");
  // Codex has not reported a thread when the first message is shown, so its session id is empty.
  // The second turn's user line, checked further down, carries the thread.
  EXPECT_EQ(users[0]["session_id"], "");
  auto inits = messages(events, "system");
  std::string thread = info().conversation_id.value_or("");
  // A UUID written out has 32 hex digits and 4 hyphens, 36 characters.
  ASSERT_EQ(thread.size(), 36U);
  auto assistants = messages(events, "assistant");
  ASSERT_EQ(assistants.size(), 1U);
  EXPECT_EQ(assistants[0]["message"]["content"][0]["text"], "You said: hello there");
  auto results = messages(events, "result");
  EXPECT_EQ(results[0]["subtype"], "success");
  EXPECT_EQ(results[0]["usage"]["cache_read_input_tokens"], 4);
  EXPECT_FALSE(info().pid);

  ASSERT_TRUE(send("second"));
  ASSERT_TRUE(wait_idle_after_results(2));
  auto logged = runs();
  ASSERT_EQ(logged.size(), 2U);
  // The prompt is not among the arguments: the list ends in "-" and the fake logs the prompt
  // separately.
  EXPECT_EQ(logged[0]["args"],
            SortedJson::parse(R"(["exec","--json","--skip-git-repo-check","--config=approval_policy=\"never\"","-"])"));
  EXPECT_EQ(logged[1]["args"][1], "resume");
  EXPECT_EQ(logged[1]["args"][2], thread);
  EXPECT_EQ(logged[1]["prompt"], "second");
  EXPECT_EQ(info().conversation_id, thread);

  // The record holds what the history reads: the two turns' user, assistant and result lines.
  auto record = json_lines(m_dir / ("chats/codex/" + thread + ".jsonl"));
  std::vector<std::string> types;
  for (const auto& line : record) {
    types.push_back(line["type"]);
    EXPECT_TRUE(line["timestampMs"].is_number_integer());
  }
  // Three lines per turn, so index 3 is the second turn's user message. The system message that
  // the listener also received is not recorded.
  EXPECT_EQ(types, (std::vector<std::string>{"user", "assistant", "result", "user", "assistant", "result"}));
  EXPECT_EQ(user_text(record[3]), "second");
  EXPECT_EQ(record[3]["session_id"], thread);

  // A view attaching now replays the same conversation from the ring.
  auto attached = chat_session_attach(*session()->shared, [](ChatEvent) {});
  std::vector<SortedJson> replay;
  // The replayed events go through the same JSON conversion as the log, so the two can be compared
  // directly.
  for (const auto& event : attached.replay) replay.push_back(SortedJson(chat_event_json(event)));
  EXPECT_EQ(messages(replay, "assistant"), messages(m_log->events(), "assistant"));
  EXPECT_EQ(count_of(replay, "result"), 2U);
}

TEST_F(CodexTurns, MessagesSentDuringATurnShowAtOnceAndRunAfterIt) {
  // The fake takes its prompt as instructions. The one-second sleep keeps the first turn running
  // while both sends and the early look at the events take place.
  start("sleep:1.0 first");
  ASSERT_TRUE(send("second"));
  ASSERT_TRUE(send("third"));
  // Both show before the first turn has ended.
  auto early = m_log->events();
  EXPECT_EQ(count_of(early, "user"), 3U);
  EXPECT_EQ(count_of(early, "result"), 0U);
  ASSERT_TRUE(wait_idle_after_results(3));
  auto logged = runs();
  ASSERT_EQ(logged.size(), 3U);
  EXPECT_EQ(logged[0]["prompt"], "sleep:1.0 first");
  EXPECT_EQ(logged[1]["prompt"], "second");
  EXPECT_EQ(logged[2]["prompt"], "third");
  // The queued turns ran after the first had reported its thread, so they resume it.
  EXPECT_EQ(logged[2]["args"][1], "resume");
}

TEST_F(CodexTurns, InterruptEndsTheRunningTurnAndTheQueueGoesOn) {
  // The sleep is longer than the 20 seconds a wait allows, so the test can pass only if the
  // interrupt really ends the turn.
  start("sleep:30");
  // The system message shows that the turn has begun, so the interrupt meets a running turn and
  // not one still starting.
  ASSERT_TRUE(m_log->wait([](const auto& events) { return count_of(events, "system") >= 1; }));
  ASSERT_TRUE(send("after the interrupt"));
  auto interrupted = codex_turn_interrupt(*session());
  ASSERT_TRUE(interrupted);
  EXPECT_TRUE(*interrupted);
  ASSERT_TRUE(wait_idle_after_results(2));

  auto events = m_log->events();
  auto users = messages(events, "user");
  ASSERT_EQ(users.size(), 3U);
  // The queued message was shown when it was sent, before the interrupt, so the interruption note
  // is the third user message although the queued turn runs after it.
  EXPECT_EQ(user_text(users[2]), "[Request interrupted by user]");
  auto results = messages(events, "result");
  EXPECT_EQ(results[0]["subtype"], "interrupted");
  EXPECT_EQ(results[0]["is_error"], true);
  EXPECT_EQ(results[1]["subtype"], "success");
  EXPECT_EQ(runs().back()["prompt"], "after the interrupt");

  auto idle = codex_turn_interrupt(*session());
  ASSERT_TRUE(idle);
  // With no turn running the call still succeeds and answers false; an error is kept for sessions
  // that are not Codex sessions.
  EXPECT_FALSE(*idle);
}

TEST_F(CodexTurns, ClearWaitsInTheQueueAndForgetsTheThread) {
  start("first");
  ASSERT_TRUE(wait_idle_after_results(1));
  ASSERT_TRUE(info().conversation_id);
  ASSERT_TRUE(send("sleep:1.0 before"));
  ASSERT_TRUE(codex_conversation_clear(session()));
  ASSERT_TRUE(send("after"));
  EXPECT_TRUE(info().conversation_id) << "a queued clear waits for the running turn";
  // Four results come from three runs: "first", "before", the clear itself and "after". The clear
  // starts no process, so the fake logs only three lines.
  ASSERT_TRUE(m_log->wait([](const auto& events) { return count_of(events, "result") >= 4; }));
  ASSERT_TRUE(wait_idle_after_results(4));

  auto logged = runs();
  ASSERT_EQ(logged.size(), 3U);
  EXPECT_EQ(logged[1]["args"][1], "resume");
  EXPECT_NE(logged[2]["args"][1], "resume") << logged[2]["args"].dump();
  // The reset came between the turn that ran and the message queued after it.
  auto events = m_log->events();
  std::vector<std::string> order;
  for (const auto& e : events) {
    if (!e.contains("data")) continue;
    const auto& d = e["data"];
    if (d.value("type", "") == "conversation_reset") order.push_back("reset");
    // The result of a clear names itself in local_command and is listed as "clear"; a result
    // without that key falls back to "result". State and stderr events have no data and were
    // skipped above.
    if (d.value("type", "") == "result") order.push_back(d.value("local_command", "result"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"result", "result", "reset", "clear", "result"}));

  // While idle a clear takes effect at once.
  ASSERT_TRUE(codex_conversation_clear(session()));
  EXPECT_FALSE(info().conversation_id);
}

TEST_F(CodexTurns, ACrashingTurnEndsWithAnErrorAndTheSessionGoesOn) {
  struct Case {
    const char* prompt;
    const char* error;
  };
  const Case cases[] = {
      {"crash", "Codex exited with code 2 before finishing the turn: fatal: crashed on purpose"},
      {"die", "Codex ended before finishing the turn"},
      // The error itself, not the caret row that ends the output.
      {"broken-config",
       "Codex exited with code 1 before finishing the turn: Error loading config.toml: "
       "/nowhere/config.toml:2:8: unclosed table, expected `]`"},
  };
  // The fixed CODEX_HOME makes the path in the broken-config message predictable.
  start(std::nullopt, {{"CODEX_HOME", "/nowhere"}});
  std::size_t results = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(send(c.prompt));
    // The total is raised before each wait: 1, 2 and 3 for the cases, then 4 for the turn that
    // succeeds. Each wait therefore covers the turn just sent and not an earlier one.
    ASSERT_TRUE(wait_idle_after_results(++results));
    auto last = messages(m_log->events(), "result").back();
    EXPECT_EQ(last["subtype"], "error_during_execution");
    EXPECT_EQ(last["errors"], SortedJson::array({c.error})) << c.prompt;
    EXPECT_TRUE(info().running);
  }
  ASSERT_TRUE(send("still here"));
  ASSERT_TRUE(wait_idle_after_results(++results));
  EXPECT_EQ(messages(m_log->events(), "result").back()["subtype"], "success");
}

TEST_F(CodexTurns, AFailedTurnGetsNoSecondResult) {
  start("fail");
  ASSERT_TRUE(wait_idle_after_results(1));
  // An event that must not come cannot be waited for, so the test leaves time for a second result,
  // made from the end of the process, to show up.
  std::this_thread::sleep_for(300ms);
  auto results = messages(m_log->events(), "result");
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0]["errors"], SortedJson::array({"the model refused"}));
}

TEST_F(CodexTurns, StderrAndStrayOutputBecomeStderrEvents) {
  start("stderr-bytes notjson");
  ASSERT_TRUE(wait_idle_after_results(1));
  std::vector<std::string> texts;
  for (const auto& e : m_log->events()) {
    if (e.value("event", "") == "stderr") texts.push_back(e["text"]);
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "this line is not json\n"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "after the bad bytes\n"), texts.end()) << "read to the end";
  // EF BF BD is U+FFFD in UTF-8, the replacement character, which stands in for bytes that are not
  // valid UTF-8. The rest of the line is kept.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"), texts.end());
}

TEST_F(CodexTurns, ImageFilesGoIntoTheCommandAndAreGoneAfterTheTurn) {
  start();
  std::string one = m_dir.write("img/one.png", "png");
  std::string two = m_dir.write("img/two.jpg", "jpg");
  // The middle image has no file path, so it is left out of the --image argument, which lists the
  // other two in the order they were given.
  std::vector<ChatImage> images{{"image/png", "cG5n", one, std::nullopt},
                                {"image/gif", "Z2lm", std::nullopt, std::nullopt},
                                {"image/jpeg", "anBn", two, std::nullopt}};
  ASSERT_TRUE(send("look", images));
  ASSERT_TRUE(wait_idle_after_results(1));
  EXPECT_EQ(runs()[0]["args"][1], "--image=" + one + "," + two);
  // A file passed along with a message belongs to the session from then on, which deletes it once
  // the turn is over.
  EXPECT_FALSE(exists(one));
  EXPECT_FALSE(exists(two));
}

TEST_F(CodexTurns, StoppingAnIdleSessionEndsItOnce) {
  start();
  ASSERT_TRUE(chat_session_stop(m_registry, m_id));
  auto now = info();
  EXPECT_FALSE(now.running);
  EXPECT_EQ(now.state, ChatSessionState::Exited);
  EXPECT_FALSE(now.pid);
  // No process was running, so there is no exit code to report. The exit callback has still been
  // called by the time the stop returns, and the second stop does not call it again.
  EXPECT_FALSE(now.exit_code);
  EXPECT_EQ(exit_calls(), 1U);
  ASSERT_TRUE(chat_session_stop(m_registry, m_id));
  EXPECT_EQ(exit_calls(), 1U);
  auto refused = send("too late");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the agent is not running");
}

TEST_F(CodexTurns, StoppingDuringATurnDropsTheQueueAndItsFiles) {
  start("sleep:30");
  ASSERT_TRUE(m_log->wait([](const auto& events) { return count_of(events, "system") >= 1; }));
  std::string queued_image = m_dir.write("img/q.png", "png");
  ASSERT_TRUE(send("queued one", {{"image/png", "cG5n", queued_image, std::nullopt}}));
  ASSERT_TRUE(send("queued two"));
  ASSERT_TRUE(chat_session_stop(m_registry, m_id));
  // Checked right after the stop, without a wait: files of queued messages are deleted by the stop
  // itself, not when the running process has gone.
  EXPECT_FALSE(exists(queued_image));
  ASSERT_TRUE(m_log->wait([&](const auto&) { return !info().running; }));
  EXPECT_EQ(info().state, ChatSessionState::Exited);
  // Leaves time for a queued turn to start by mistake. One logged run and no result show that the
  // queue was dropped and the stopped turn reported nothing.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs().size(), 1U);
  EXPECT_EQ(count_of(m_log->events(), "result"), 0U);
  EXPECT_EQ(exit_calls(), 1U);
}

TEST_F(CodexTurns, AFirstTurnThatCannotStartLeavesNothingRegistered) {
  EXPECT_THROW(start("hello", {}, m_dir / "no-such-codex"), std::runtime_error);
  // The failed start must also leave the id unregistered, so no dead session remains under it.
  EXPECT_FALSE(chat_session_get(m_registry, m_id));
}

TEST_F(CodexTurns, AQueuedMessageThatCannotStartGivesAnErrorAndTheNextIsTried) {
  // A copy of the fake that goes away while the first turn runs, so the queued turns cannot start.
  std::string program = m_dir / "bin/codex";
  {
    // The inner block closes both streams before the copy is run, so its content is flushed and
    // the file is no longer open for writing when it is executed.
    std::ifstream in(fixture(), std::ios::binary);
    std::ofstream out(m_dir.write("bin/codex", ""), std::ios::binary);
    out << in.rdbuf();
  }
  // A file created through a stream has no execute permission, so it is added here.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  // The sends, the wait and the unlink all have to fit into this half second; otherwise a queued
  // turn would still find the program.
  start("sleep:0.5 first", {}, program);
  std::string image = m_dir.write("img/q.png", "png");
  ASSERT_TRUE(send("queued one", {{"image/png", "cG5n", image, std::nullopt}}));
  ASSERT_TRUE(send("queued two"));
  // Python reads the script by its name after the start; it has once the turn has begun.
  ASSERT_TRUE(m_log->wait([](const auto& events) { return count_of(events, "system") >= 1; }));
  ASSERT_EQ(::unlink(program.c_str()), 0);
  ASSERT_TRUE(wait_idle_after_results(3));

  auto results = messages(m_log->events(), "result");
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[0]["subtype"], "success");
  for (std::size_t i : {1U, 2U}) {
    EXPECT_EQ(results[i]["subtype"], "error_during_execution");
    // No process ran, so the duration is zero. Each failed start gives its own result, which is
    // why the second queued message is tried after the first has failed.
    EXPECT_EQ(results[i]["duration_ms"], 0);
    std::string error = results[i]["errors"][0];
    EXPECT_EQ(error, "terminal: could not start " + program + ": No such file or directory (os error 2)");
  }
  EXPECT_FALSE(exists(image));
  EXPECT_EQ(runs().size(), 1U);
}

TEST_F(CodexTurns, TurnsAreRefusedForAClaudeCodeSession) {
  auto claude = std::make_shared<ChatSession>();
  // This session has no turn engine, which is what makes all three Codex calls fail. It is never
  // put in the registry, so TearDown finds nothing to stop.
  claude->shared = std::make_shared<ChatSessionShared>(ChatSessionInfo{}, std::nullopt, std::nullopt, std::nullopt);
  auto refused = codex_turn_start(claude, "hi", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::terminal("not a Codex session"));
  EXPECT_FALSE(codex_turn_interrupt(*claude));
  EXPECT_FALSE(codex_conversation_clear(claude));
}

TEST_F(CodexTurns, AThreadIdThatIsNoUuidWritesNoRecord) {
  start("hello", {{"FAKE_CODEX_THREAD_ID", "thread-not-a-uuid"}});
  ASSERT_TRUE(wait_idle_after_results(1));
  // The session still keeps the id as its conversation; only the record, whose file is named after
  // the id, is left out, and not even its folder is created.
  EXPECT_EQ(info().conversation_id, "thread-not-a-uuid");
  EXPECT_FALSE(exists(m_dir / "chats/codex"));
}

TEST_F(CodexTurns, ToolItemsArriveAsToolUsesAndResults) {
  start("tools");
  ASSERT_TRUE(wait_idle_after_results(1));
  auto events = m_log->events();
  std::vector<std::string> tools;
  for (const auto& a : messages(events, "assistant")) {
    const auto& block = a["message"]["content"][0];
    // Assistant messages carry plain text too, so the block type is checked before the name is
    // read.
    if (block["type"] == "tool_use") tools.push_back(block["name"]);
  }
  EXPECT_EQ(tools, (std::vector<std::string>{"Bash", "Bash", "Bash", "FileChange", "mcp__docs__lookup", "WebSearch",
                                             "TodoWrite", "TodoWrite", "TodoWrite"}));
  std::size_t tool_results = 0;
  // Tool results arrive as user messages and are told from typed ones by this key. There are nine
  // uses but only seven results, so the two lists do not pair up one to one.
  for (const auto& u : messages(events, "user")) tool_results += u.contains("tool_use_result") ? 1 : 0;
  EXPECT_EQ(tool_results, 7U);
}

}  // namespace
}  // namespace zolt::agent_streams
