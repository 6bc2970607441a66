// The fake agent for pseudo-terminals runs in a real terminal; its screens are read back through the
// terminal's screen model and classified, pastes are checked, and its start-up record and hook posts
// are looked at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "agents/agent_test_env.h"
#include "agents/paste_check.h"
#include "agents/screen_reading.h"
#include "base/json.h"
#include "support/temp_dir.h"
#include "terminals/screen_text.h"
#include "terminals/terminal_fixture.h"

namespace zolt::agents {
namespace {

using namespace std::chrono_literals;

std::string pty_bin(const std::string& name) {
  return test::fixtures() + "/pty-bin/" + name;
}

// Steps of a case run in order against one running agent, so each starts from the screen that the
// step before it left.
struct Step {
  std::string input;  // bytes typed before the screen is read
  AgentScreenClass expected;
  std::string reason;
};

struct ScreenCase {
  const char* name;
  std::string program;  // claude, codex or gemini (the engine id is the same)
  std::vector<terminals::EnvChange> env;
  std::vector<Step> steps;
};

// Adds two polling helpers to the terminal fixture. Keys and redraws are not synchronised with the
// test, so a single look at the screen could catch the old picture. Both helpers keep looking
// until the wanted state shows or 20 seconds have passed, and then answer the last thing seen,
// which gives the failure message something useful to print.
class PtyAgentTest : public terminals::test::TerminalTest {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
  // hands back an empty screen, so the callers' loops can go on.
  terminals::ScreenText screen(std::uint32_t id) {
    auto text = terminals::terminal_screen_lines(*table, id);
    EXPECT_TRUE(text.has_value());
    return text.value_or(terminals::ScreenText{});
  }

  // Waits until the screen reads as expected (the agent redraws after each key) and answers the
  // last reading.
  ScreenReading wait_reading(std::uint32_t id, const std::string& engine, AgentScreenClass expected,
                             const std::string& reason) {
    ScreenReading reading;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      reading = classify_agent_screen(engine, screen(id));
      // The reason is compared too, as the class alone is met too early: after the first letter of
      // "fix the tests" the screen already reads as typed.
      if (reading.screen_class == expected && reading.reason == reason) break;
      std::this_thread::sleep_for(20ms);
    }
    return reading;
  }

  // Waits until the input area reads `wanted` after a paste, answering what it last read.
  std::optional<std::string> wait_input(std::uint32_t id, const std::string& engine, const std::string& wanted) {
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      text = input_line_after_paste(engine, screen(id));
      // An optional without a value never equals the text, so a screen with no input area keeps
      // the loop going even when the wanted text is empty.
      if (text == wanted) break;
      std::this_thread::sleep_for(20ms);
    }
    return text;
  }
};

// Takes only the parameter interface, because the fixture already derives from testing::Test and
// TestWithParam would bring in a second one.
class PtyAgentScreens : public PtyAgentTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PtyAgentScreens, ClassifiesEveryScreen) {
  const auto& c = GetParam();
  const auto info = spawn_ok(pty_bin(c.program), {}, nullptr, c.env);
  for (const auto& step : c.steps) {
    // An empty input means that the screen is judged as it stands, which is how each case waits
    // for the first drawing.
    if (!step.input.empty()) {
      ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, step.input).has_value());
    }
    const auto reading = wait_reading(info.id, c.program, step.expected, step.reason);
    // Compares names instead of enum values, so that a failure prints words. PrintToString makes
    // control bytes such as Escape visible.
    EXPECT_EQ(agent_screen_class_name(reading.screen_class), agent_screen_class_name(step.expected))
        << "after " << testing::PrintToString(step.input);
    EXPECT_EQ(reading.reason, step.reason) << "after " << testing::PrintToString(step.input);
  }
}

using C = AgentScreenClass;
// The reasons are checked word for word, so a change to the classifier's texts has to be made here
// as well.
const std::string kPrompt = "input prompt on screen";
const std::string kWorking = "working: \"esc to interrupt\" on screen";

// In the inputs, \r is Enter, \x1b alone is Escape and \x1b[B is the down arrow. A bare \n adds a
// line to the box without submitting, and the reason joins the rows with one space. Two down
// arrows move the codex menu from choice 1 to choice 3, whose row is cut after 40 characters and
// ends in an ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Screens, PtyAgentScreens,
    ::testing::Values(
        ScreenCase{"claude_prompt_typing_and_submit",
                   "claude",
                   {},
                   {{"", C::Prompt, kPrompt},
                    {"fix the tests", C::Typed, "the input line already holds \"fix the tests\""},
                    {"\n and more", C::Typed, "the input line already holds \"fix the tests and more\""},
                    {"\r", C::Prompt, kPrompt}}},
        ScreenCase{"claude_busy_then_interrupted",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "busy"}},
                   {{"", C::Busy, kWorking}, {"\x1b", C::Prompt, kPrompt}}},
        ScreenCase{"claude_menu",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "menu"}},
                   {{"", C::Dialog, "dialog: \"\u276f 1. Yes\" is selected"},
                    {"\x1b[B", C::Dialog, "dialog: \"\u276f 2. Yes, and don't ask again\" is selected"},
                    {"\r", C::Prompt, kPrompt}}},
        ScreenCase{"claude_trust_menu",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "trust"}},
                   {{"", C::Dialog, "dialog: \"\u276f 1. Yes\" is selected"}}},
        ScreenCase{"claude_question",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "dialog"}},
                   {{"", C::Dialog, "dialog: \"do you want to\" on screen"}, {"y", C::Prompt, kPrompt}}},
        ScreenCase{"claude_plain_output",
                   "claude",
                   {{"FAKE_AGENT_SCREEN", "plain"}},
                   {{"", C::Unknown, "input prompt not recognised"}}},
        ScreenCase{"claude_suggestion_reads_empty",
                   "claude",
                   {{"FAKE_AGENT_SUGGESTION", "Try \"fix lint errors\""}},
                   {{"", C::Prompt, kPrompt}, {"x", C::Typed, "the input line already holds \"x\""}}},
        ScreenCase{"switched_by_input_commands",
                   "claude",
                   {},
                   // Keys typed before the agent has drawn its first screen are lost, as with real agents.
                   {{"", C::Prompt, kPrompt},
                    {"screen:busy\r", C::Busy, kWorking},
                    {"screen:dialog\r", C::Dialog, "dialog: \"do you want to\" on screen"},
                    {"\x1b", C::Prompt, kPrompt}}},
        ScreenCase{"codex_prompt_with_faint_placeholder",
                   "codex",
                   {{"FAKE_AGENT_PLACEHOLDER", "Ask Codex to do anything"}},
                   {{"", C::Prompt, kPrompt}, {"run it", C::Typed, "the input line already holds \"run it\""}}},
        ScreenCase{"codex_busy", "codex", {{"FAKE_AGENT_SCREEN", "busy"}}, {{"", C::Busy, kWorking}}},
        ScreenCase{"codex_menu",
                   "codex",
                   {{"FAKE_AGENT_SCREEN", "menu"}},
                   {{"", C::Dialog, "dialog: \"\u203a 1. Yes\" is selected"},
                    {"\x1b[B\x1b[B", C::Dialog,
                     "dialog: \"\u203a 3. No, and tell me what to do differen\u2026\" is selected"}}},
        ScreenCase{"codex_question",
                   "codex",
                   {{"FAKE_AGENT_SCREEN", "dialog"}},
                   {{"", C::Dialog, "dialog: \"would you like to\" on screen"}}},
        ScreenCase{
            "gemini_has_no_signatures", "gemini", {}, {{"", C::Unknown, "no screen signatures for this engine"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The text shown and the verdict are separate fields, because a placeholder differs from the paste
// and still counts as showing it.
struct PasteCase {
  const char* name;
  std::string program;
  std::string mode;  // FAKE_AGENT_PASTE
  std::string pasted;
  std::string shown;  // what the input area reads afterwards
  bool shows_paste;
};

class PtyAgentPaste : public PtyAgentTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PtyAgentPaste, ReadsBackThePaste) {
  const auto& c = GetParam();
  const auto info = spawn_ok(pty_bin(c.program), {}, nullptr, {{"FAKE_AGENT_PASTE", c.mode}});
  // The reading is not checked here; if the prompt never came up, the checks below fail.
  wait_reading(info.id, c.program, C::Prompt, kPrompt);
  // The agent has asked for bracketed paste, so a multi-line text may be pasted.
  const auto bracketed = terminals::terminal_bracketed_paste_check(*table, info.id, c.pasted);
  ASSERT_TRUE(bracketed.has_value()) << bracketed.error();
  EXPECT_TRUE(*bracketed);
  // The sequences 200~ and 201~ frame the paste, so the line breaks inside it arrive as text and
  // do not submit anything.
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, "\x1b[200~" + c.pasted + "\x1b[201~").has_value());
  const auto shown = wait_input(info.id, c.program, c.shown);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, c.shown);
  // Tests the link between the two functions: the text read from a live screen has to satisfy the
  // marker check as it is, without any clean-up in between.
  EXPECT_EQ(pasted_marker_check(*shown, c.pasted), c.shows_paste);
}

// The count in a placeholder is the number of line breaks, so three lines give "+2 lines" and two
// give "+1 lines". With "placeholder:3" a paste of two lines stays literal. The dropped paste
// leaves an empty box, which reads as an empty text and not as a missing area, and the marker
// check turns it down.
INSTANTIATE_TEST_SUITE_P(
    Pastes, PtyAgentPaste,
    ::testing::Values(PasteCase{"claude_literal", "claude", "literal", "line one\nline two\nline three",
                                "line one\nline two\nline three", true},
                      PasteCase{"claude_placeholder", "claude", "placeholder", "line one\nline two\nline three",
                                "[Pasted text #1 +2 lines]", true},
                      PasteCase{"codex_literal", "codex", "literal", "alpha\nbeta", "alpha\nbeta", true},
                      PasteCase{"codex_placeholder", "codex", "placeholder", "alpha\nbeta", "[Pasted text #1 +1 lines]",
                                true},
                      PasteCase{"short_paste_stays_literal", "claude", "placeholder:3", "a\nb", "a\nb", true},
                      PasteCase{"dropped_paste", "claude", "drop", "never shown", "", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PtyAgentTest, PlaceholderWithWrongCountIsRefused) {
  const auto info = spawn_ok(pty_bin("claude"), {}, nullptr, {{"FAKE_AGENT_PASTE", "placeholder"}});
  wait_reading(info.id, "claude", C::Prompt, kPrompt);
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, "\x1b[200~a\nb\nc\x1b[201~").has_value());
  const auto shown = wait_input(info.id, "claude", "[Pasted text #1 +2 lines]");
  ASSERT_TRUE(shown.has_value());
  // The agent received three lines and shows "+2 lines". Four lines have three breaks, so the same
  // placeholder must not vouch for them.
  EXPECT_FALSE(pasted_marker_check(*shown, "a\nb\nc\nd"));
}

// A file that does not exist yet reads as empty text, which wait_file takes as a sign to try
// again.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file holds at least `lines` lines (or, by default, anything).
std::string wait_file(const std::string& path, std::size_t lines = 0) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = read_file(path);
    // Empty text is refused even when no line count is asked for. With a count, the line breaks
    // are counted, so a last line still being written does not pass.
    if (!text.empty() && static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    std::this_thread::sleep_for(20ms);
  }
  // Running out of time gives empty text, which the callers notice because it neither parses as
  // JSON nor equals the expected log.
  return {};
}

TEST_F(PtyAgentTest, RecordsExactArgumentsAndZoltEnvironment) {
  zolt::test::TempDir dir;
  const std::string record = dir.path() + "/record.json";
  // An argument with a space, an empty one and one with a quote would each be changed if the
  // command line went through a shell or were split again.
  const std::vector<std::string> args = {"--settings=/nowhere/hooks.json", "two words", "", "--model", "x\"y"};
  // The folder passed last becomes the working folder, which the record must repeat.
  const auto info = spawn(pty_bin("claude"), args, nullptr,
                          {{"FAKE_AGENT_RECORD", record},
                           {"ZOLT_HOOK_TOKEN", "0123456789abcdef0123456789abcdef"},
                           {"ZOLT_BROWSER_TOKEN", "browser secret"},
                           {"UNRELATED_VARIABLE", "left out"}},
                          dir.path());
  ASSERT_TRUE(info.has_value());
  const auto json = Json::parse(wait_file(record));
  EXPECT_EQ(json["program"], pty_bin("claude"));
  EXPECT_EQ(json["args"], Json(args));
  EXPECT_EQ(json["cwd"], dir.path());
  EXPECT_EQ(json["env"]["ZOLT_HOOK_TOKEN"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(json["env"]["ZOLT_BROWSER_TOKEN"], "browser secret");
  // TERM is not among the variables given above, so the terminal itself has to set it.
  EXPECT_EQ(json["env"]["TERM"], "xterm-256color");
  // The agent was started with this variable too, so its absence shows that the record leaves out
  // names it is not meant to keep.
  EXPECT_FALSE(json["env"].contains("UNRELATED_VARIABLE"));
}

TEST_F(PtyAgentTest, SubmitsThePastedTextBehindAPlaceholder) {
  zolt::test::TempDir dir;
  const std::string log = dir.path() + "/input.jsonl";
  const auto info =
      spawn_ok(pty_bin("claude"), {}, nullptr, {{"FAKE_AGENT_PASTE", "placeholder"}, {"FAKE_AGENT_INPUT_LOG", log}});
  wait_reading(info.id, "claude", C::Prompt, kPrompt);
  // Typed text and a paste go out in one write. The \r\n inside the frame counts as one line break
  // in the placeholder and is submitted as a single \n.
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, "see \x1b[200~a\r\nb\x1b[201~").has_value());
  EXPECT_EQ(wait_input(info.id, "claude", "see [Pasted text #1 +1 lines]"), "see [Pasted text #1 +1 lines]");
  // This Enter lies outside the paste frame and therefore submits. The log must then hold the
  // pasted text itself and not the placeholder that was on screen.
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, "\r").has_value());
  EXPECT_EQ(Json::parse(wait_file(log)), Json({{"text", "see a\nb"}}));
  EXPECT_EQ(wait_reading(info.id, "claude", C::Prompt, kPrompt).screen_class, C::Prompt);
}

TEST_F(PtyAgentTest, BracketedPasteCanBeLeftOff) {
  const auto info = spawn_ok(pty_bin("codex"), {}, nullptr, {{"FAKE_AGENT_BRACKETED", "0"}});
  wait_reading(info.id, "codex", C::Prompt, kPrompt);
  const auto check = terminals::terminal_bracketed_paste_check(*table, info.id, "a\nb");
  // Passes both when the check reports an error and when it answers false, since either one means
  // that a multi-line paste may not be sent.
  EXPECT_FALSE(check.has_value() && *check);
}

// A loopback server that takes `count` requests, answers each "200 OK" and keeps what it read.
class HookServer {
 public:
  // Port 0 lets the system pick a free port, and getsockname reads back which one it was. The
  // socket is listening before the constructor returns, so an agent that connects early waits in
  // the queue even if the thread has not reached accept yet.
  explicit HookServer(int count) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(m_fd, 8);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Serves one connection at a time, so the stored requests keep the order in which they were
    // accepted. The list has no lock: only this thread touches it until it has been joined.
    m_thread = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Reached when the destructor shuts the socket down, which ends the thread before it has
        // seen all its requests.
        if (client < 0) return;
        m_requests.push_back(read_request(client));
        // A length of zero together with "Connection: close" tells the client that the reply is
        // complete and that nothing more will follow.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::write(client, reply.data(), reply.size());
        ::close(client);
      }
    });
  }
  // The order matters. The shutdown wakes a thread still blocked in accept, the join waits for it,
  // and only then is the descriptor closed, so its number cannot be reused while the thread still
  // holds it.
  ~HookServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
  }
  std::uint16_t port() const { return m_port; }
  // Joins the server once it has taken all its requests.
  std::vector<std::string> requests() {
    // The join also makes the thread's writes visible here. A second call finds nothing to join
    // and just copies the list again.
    if (m_thread.joinable()) m_thread.join();
    return m_requests;
  }

 private:
  static std::string read_request(int client) {
    // Each read gives up after 5 seconds, so a client that stops halfway cannot hold the thread
    // for good.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    std::string data;
    char buffer[4096];
    while (true) {
      const auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto at = data.find("Content-Length: ");
        // The 16 skips "Content-Length: " itself, and stoul stops at the \r behind the digits.
        // Without the header the body counts as empty.
        const std::size_t body = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
        // The 4 is the blank line's \r\n\r\n. With the head ending at 100 and a length of 20, the
        // request is complete at 124 bytes, however many reads that took.
        if (data.size() >= head_end + 4 + body) return data;
      }
      const ssize_t got = ::read(client, buffer, sizeof(buffer));
      // On end of stream, error or time-out the part read so far is returned, so a broken request
      // shows up in the test's own checks.
      if (got <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  // Written by the server thread and read only after the join in requests().
  std::vector<std::string> m_requests;
};

// A hooks settings file as the launch writes it, for two events.
std::string hooks_settings(std::uint16_t port) {
  // Each event maps to an array with one group, whose own "hooks" array holds one HTTP entry. The
  // arrays are spelled out because nlohmann::json turns a braced list of string-led pairs into an
  // object. The token appears by variable name only; its value reaches the agent through the
  // environment.
  nlohmann::json hooks = nlohmann::json::object();
  for (const std::string event : {"Stop", "UserPromptSubmit"}) {
    hooks[event] =
        nlohmann::json::array({{{"hooks", nlohmann::json::array({{
                                              {"allowedEnvVars", {"ZOLT_HOOK_TOKEN"}},
                                              {"headers", {{"Authorization", "Bearer $ZOLT_HOOK_TOKEN"}}},
                                              {"timeout", 2},
                                              {"type", "http"},
                                              {"url", "http://127.0.0.1:" + std::to_string(port) + "/hook/" + event},
                                          }})}}});
  }
  return nlohmann::json{{"hooks", hooks}}.dump(2);
}

TEST_F(PtyAgentTest, PostsHooksWithTheBearerToken) {
  zolt::test::TempDir dir;
  // The count must match what the agent posts: Stop after the start, then UserPromptSubmit and
  // another Stop for the submitted line. requests() waits for that many.
  HookServer server(3);
  const std::string settings = dir.path() + "/claude-hooks.json";
  // The port is known only once the server exists, so the settings are written after it. The
  // temporary stream closes with this statement, so the file is complete before the agent starts.
  std::ofstream(settings) << hooks_settings(server.port());
  const std::string log = dir.path() + "/hooks.log";
  const auto info = spawn_ok(pty_bin("claude"), {"--settings=" + settings}, nullptr,
                             {{"ZOLT_HOOK_TOKEN", "feedc0de"},
                              {"FAKE_AGENT_HOOKS", "Stop"},
                              {"FAKE_AGENT_SUBMIT_HOOKS", "1"},
                              {"FAKE_AGENT_HOOK_LOG", log}});
  wait_reading(info.id, "claude", C::Prompt, kPrompt);
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, info.id, "hello there\r").has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].starts_with("POST /hook/Stop HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("POST /hook/UserPromptSubmit HTTP/1.1\r\n")) << requests[1];
  EXPECT_TRUE(requests[2].starts_with("POST /hook/Stop HTTP/1.1\r\n")) << requests[2];
  for (const auto& request : requests) {
    // The file holds "$ZOLT_HOOK_TOKEN", so finding "feedc0de" here proves that the agent filled
    // in the variable.
    EXPECT_NE(request.find("\r\nAuthorization: Bearer feedc0de\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_EQ(request.find("\r\nOrigin:"), std::string::npos);
  }
  // Skips the four bytes of the blank line to reach the JSON body.
  const auto body = nlohmann::json::parse(requests[1].substr(requests[1].find("\r\n\r\n") + 4));
  EXPECT_EQ(body["hook_event_name"], "UserPromptSubmit");
  EXPECT_EQ(body["prompt"], "hello there");
  EXPECT_TRUE(body["session_id"].is_string());
  // The agent notes the status of each reply on its own side, which may happen after the server
  // has finished, so the log is waited for and not read at once.
  EXPECT_EQ(wait_file(log, 3), "Stop 200\nUserPromptSubmit 200\nStop 200\n");
}

}  // namespace
}  // namespace zolt::agents

namespace zolt::agents {
namespace {

// Claude Code asks about every folder given by "--add-dir" before its prompt, unless the settings
// approve it already; Enter takes the default answer, which starts without the folder.
TEST_F(PtyAgentTest, AnAddedFolderAsksFirstUnlessTheSettingsApproveIt) {
  // No settings are given here, so the folder is unapproved and the question comes before the
  // first prompt.
  const auto asked = spawn_ok(pty_bin("claude"), {"--add-dir=/data/chats/files"}, nullptr, {});
  auto reading = wait_reading(asked.id, "claude", C::Dialog, "dialog: \"\u276f 1. No, start without it\" is selected");
  EXPECT_EQ(reading.reason, "dialog: \"\u276f 1. No, start without it\" is selected");
  // Enter alone is sent, without moving the selection, so the agent goes on with the choice
  // already marked.
  ASSERT_TRUE(terminals::terminal_write_bytes(*table, asked.id, "\r").has_value());
  EXPECT_EQ(wait_reading(asked.id, "claude", C::Prompt, kPrompt).reason, kPrompt);

  // Here the settings are inline JSON and not a file path as in the hook test. The folder is the
  // same in both arguments. No key is sent to this agent, so reaching the prompt shows that no
  // question was waiting for an answer.
  const auto approved = spawn_ok(
      pty_bin("claude"),
      {R"(--settings={"permissions":{"additionalDirectories":["/data/chats/files"]}})", "--add-dir=/data/chats/files"},
      nullptr, {});
  EXPECT_EQ(wait_reading(approved.id, "claude", C::Prompt, kPrompt).reason, kPrompt);
}

}  // namespace
}  // namespace zolt::agents
