// The MCP commands end to end on a headless state: real database, real credential file, and the fake
// standard-streams server started with node.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "mcp/mcp_fixture.h"
#include "store/secrets.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tool_events.h"
#include "tools/tool_call.h"
#include "tools/tool_manager.h"

namespace zolt::test {
namespace {

using namespace std::chrono_literals;

// Built from the source folder's path, so the tests do not depend on the directory they are run
// from.
const std::string kFakeServer = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/mcp/fake-stdio-server.mjs";
// The reference server, when the project's set-up installed it for the window's tests.
const std::string kEverything = std::string(ZOLT_SOURCE_DIR) +
                                "/tests/e2e/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

// Binds to port 0, which makes the kernel pick a free port, and reads the choice back with
// getsockname. The socket is closed before returning so that a server can bind the port itself.
// Returns 0 when the bind or the lookup fails.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The reference server over Streamable HTTP on this loopback port, for the life of the object.
class ReferenceHttpServer {
 public:
  // Returns only once the server has said that it listens, so a test can connect as soon as the
  // object exists. Throws when the process cannot be spawned or its error stream ends before that
  // message.
  explicit ReferenceHttpServer(std::uint16_t port) {
    base::SpawnOptions options;
    options.argv = {"node", "-r", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/mcp/loopback-only.cjs", kEverything,
                    "streamableHttp"};
    std::vector<std::string> environment;
    // The current environment is passed along with PORT added at the end. The environ array ends
    // with a null pointer, which stops the loop.
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back("PORT=" + std::to_string(port));
    options.env = environment;
    // Piped because the readiness message is read from this stream below.
    options.stderr_mode = base::Stdio::Pipe;
    auto process = base::Process::spawn(options);
    if (!process) throw std::runtime_error("the reference server did not start");
    m_process.emplace(std::move(*process));
    // It says so on its error stream once it listens; a server that dies ends the stream.
    std::string said;
    char c;
    // One byte at a time, so that reading stops right at the phrase and does not block waiting for
    // output that may not come. A read that returns 0 at the end of the stream, or -1 on an error,
    // ends the loop as well.
    while (said.find("listening on port") == std::string::npos && ::read(m_process->stderr_pipe().get(), &c, 1) == 1) {
      said += c;
    }
    // The loop has two ways out; only a missing phrase means that the server never got ready. What
    // it did say goes into the exception.
    if (said.find("listening on port") == std::string::npos) throw std::runtime_error("the reference server said " + said);
  }

 private:
  // Empty until the spawn has succeeded, then owns the process. The restart test relies on this:
  // it destroys the object and starts another on the same port.
  std::optional<base::Process> m_process;
};

// Gives each test a temporary home, a file-backed secret store, a command harness and a log of the
// events that the tool manager sends. Tests mostly go through harness.ok, which expects a command
// to succeed, and harness.fails, which expects a given error kind and returns the message. Members
// are destroyed in reverse order, so the event log goes before the harness.
class McpCommandsTest : public ::testing::Test {
 protected:
  // Home, configuration and temporary folders all move under the test's own directory before a
  // test body saves anything, so stored values and files do not mix with those of the person
  // running the tests. An inherited credential prefix is dropped for the same reason.
  McpCommandsTest() {
    std::filesystem::create_directories(home / "tmp");
    env.set("HOME", home.path())
        .set("XDG_CONFIG_HOME", home / "config")
        .set("TMPDIR", home / "tmp")
        .unset("ZOLT_CREDENTIAL_PREFIX");
    store::set_secret_backend(store::SecretBackend::File);
    harness.state->tool_manager->set_event_sink(events.sink());
  }
  // Servers are stopped in the destructor's body, while the harness and the event log that the
  // sink came from still exist. Left to member destruction, the log would already be gone.
  ~McpCommandsTest() override { harness.state->tool_manager->stop_all_mcp_servers(); }

  tools::ToolManager& manager() { return *harness.state->tool_manager; }

  // A fake server in its own folder (outside any workspace) with the given extra arguments.
  Json save_fake(const std::string& name, Json extra_args = Json::array()) {
    // The script path comes first because node hands whatever follows it to the script. No id is
    // given, so each call makes a new server, even under a name already in use.
    Json args = Json::array({kFakeServer});
    for (const auto& arg : extra_args) args.push_back(arg);
    return harness.ok("mcp_server_save", Json{{"input", {{"name", name},
                                                         {"transport", "stdio"},
                                                         {"command", "node"},
                                                         {"args", args},
                                                         {"cwd", home.path()}}}});
  }

  // The names follow the pattern mcp/<server id>/env/<name> or mcp/<server id>/header/<name>;
  // nullopt means that nothing is stored.
  std::optional<std::string> secret(const std::string& name) { return store::secret_get(name).value(); }

  // Calls as the user. The command itself must succeed, but a denied, timed-out or failed tool
  // call still counts as success here and is reported in the "outcome" and "error" fields of the
  // returned JSON.
  Json call_tool(const std::string& server, const std::string& tool, Json arguments = Json::object()) {
    return harness.ok("mcp_call", Json{{"server", server}, {"tool", tool}, {"arguments", arguments},
                                       {"actor", {{"kind", "user"}}}});
  }

  TempDir home;
  ScopedEnv env;
  CommandHarness harness;
  ToolEvents events;
};

// The id is the name in lower case with the space as a hyphen and the exclamation mark dropped, so
// all three names come to my-server. The second and third saves then get -2 and -3 to stay unique.
TEST_F(McpCommandsTest, NewServersGetIdsFromTheirNamesAndListInNameOrder) {
  const Json first = save_fake("My Server!");
  const Json second = save_fake("My Server!");
  const Json third = save_fake("my server");
  save_fake("Another");
  EXPECT_EQ(first["id"], "my-server");
  EXPECT_EQ(second["id"], "my-server-2");
  EXPECT_EQ(third["id"], "my-server-3");
  EXPECT_EQ(first["status"], "stopped");
  // By name without regard to case ("my server" before "My Server!"), then by id.
  const Json list = harness.ok("mcp_servers");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], "another");
  EXPECT_EQ(list[1]["id"], "my-server-3");
  EXPECT_EQ(list[2]["id"], "my-server");
  EXPECT_EQ(list[3]["id"], "my-server-2");
  const auto rows = harness.audit_rows();
  // Rows run from oldest to newest: front is the first save here, and other tests use back for the
  // latest action. The fields are the action, its target and a detail, here the transport.
  EXPECT_EQ(rows.front(), "mcp.server.add|my-server|stdio");
}

// Walks one server through successive saves. The list of variables sent is the full new list, and
// a null value means "keep what is stored", so a client can edit a server without ever being given
// its secrets.
TEST_F(McpCommandsTest, SaveKeepsReplacesAndDeletesStoredValues) {
  Json input = {{"name", "Keys"}, {"transport", "stdio"}, {"command", "node"},
                {"env", Json::array({{{"name", "API_KEY"}, {"value", "s3cret"}}, {{"name", "OTHER"}, {"value", "o"}}})}};
  const Json saved = harness.ok("mcp_server_save", Json{{"input", input}});
  EXPECT_EQ(saved["envNames"], Json::array({"API_KEY", "OTHER"}));
  EXPECT_EQ(secret("mcp/keys/env/API_KEY"), "s3cret");
  // The reply carries the variable names only; the value must not appear anywhere in it.
  EXPECT_EQ(saved.dump().find("s3cret"), std::string::npos);

  // With an id the save updates that server instead of adding one. API_KEY is sent as null and
  // keeps its value, while OTHER is left out of the list and is deleted.
  input["id"] = "keys";
  input["env"] = Json::array({{{"name", "API_KEY"}, {"value", nullptr}}});
  harness.ok("mcp_server_save", Json{{"input", input}});
  EXPECT_EQ(secret("mcp/keys/env/API_KEY"), "s3cret");
  EXPECT_EQ(secret("mcp/keys/env/OTHER"), std::nullopt);

  input["env"] = Json::array({{{"name", "API_KEY"}, {"value", ""}}});
  harness.ok("mcp_server_save", Json{{"input", input}});
  EXPECT_EQ(secret("mcp/keys/env/API_KEY"), "");

  // Turned into an HTTP server: the variables go, and its environment values are never stored.
  input["transport"] = "http";
  input["url"] = "https://example.com/mcp";
  input["env"] = Json::array({{{"name", "API_KEY"}, {"value", "new"}}});
  const Json http = harness.ok("mcp_server_save", Json{{"input", input}});
  EXPECT_EQ(http["envNames"], Json::array());
  EXPECT_EQ(secret("mcp/keys/env/API_KEY"), std::nullopt);
  // The action now reads update where a first save writes add, and the detail follows the new
  // transport.
  EXPECT_EQ(harness.audit_rows().back(), "mcp.server.update|keys|http");
}

// An id in the input asks for an update, so one that matches no server must fail and not create a
// server. Both stores are checked, since a save writes the value and the server entry separately.
TEST_F(McpCommandsTest, SaveOfAnUnknownIdWritesNothing) {
  const std::string message = harness.fails(
      "mcp_server_save",
      Json{{"input", {{"id", ""}, {"name", "X"}, {"transport", "stdio"}, {"command", "node"},
                      {"env", Json::array({{{"name", "K"}, {"value", "v"}}})}}}},
      "NotFound");
  EXPECT_EQ(message, "not found: MCP server ");
  EXPECT_EQ(secret("mcp//env/K"), std::nullopt);
  EXPECT_TRUE(harness.ok("mcp_servers").empty());
}

// A save that fails part of the way must leave no trace. A is valid and comes before B, whose 2561
// characters get the save refused, so A may already be overwritten by then and has to return to
// "old".
TEST_F(McpCommandsTest, FailedSavePutsBackTheValuesItChanged) {
  ASSERT_TRUE(store::secret_set("mcp/keys/env/A", "old").has_value());
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Keys"}, {"transport", "stdio"}, {"command", "node"},
                                                {"env", Json::array({{{"name", "A"}, {"value", "old"}}})}}}});
  harness.fails("mcp_server_save",
                Json{{"input", {{"id", "keys"}, {"name", "Keys"}, {"transport", "stdio"}, {"command", "node"},
                                {"env", Json::array({{{"name", "A"}, {"value", "new"}},
                                                     {{"name", "B"}, {"value", std::string(2561, 'x')}}})}}}},
                "InvalidInput");
  EXPECT_EQ(secret("mcp/keys/env/A"), "old");
  EXPECT_EQ(secret("mcp/keys/env/B"), std::nullopt);
  // The server's entry must be unchanged as well; a listed B would be a name without a value.
  EXPECT_EQ(harness.ok("mcp_servers")[0]["envNames"], Json::array({"A"}));
}

TEST_F(McpCommandsTest, NewServerUnderAnOldIdInheritsNoValue) {
  // A value left behind under the id a new server will get (by another program run, or a failed delete).
  ASSERT_TRUE(store::secret_set("mcp/files/env/TOKEN", "left-behind").has_value());
  // For an existing server null keeps the stored value, but a new server has nothing of its own to
  // keep. The leftover is deleted, or the new server would be started with a value nobody entered
  // for it.
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Files"}, {"transport", "stdio"}, {"command", "node"},
                                                {"env", Json::array({{{"name", "TOKEN"}, {"value", nullptr}}})}}}});
  EXPECT_EQ(secret("mcp/files/env/TOKEN"), std::nullopt);
}

// A line break would end the header and turn the rest of the value into a header of its own, here
// a second Host. The check runs on saving, before anything is stored, and the message names the
// header without repeating its value.
TEST_F(McpCommandsTest, HeaderValuesWithLineBreaksAreRefused) {
  const std::string message = harness.fails(
      "mcp_server_save",
      Json{{"input", {{"name", "Remote"}, {"transport", "http"}, {"url", "https://example.com"},
                      {"headers", Json::array({{{"name", "Authorization"}, {"value", "Bearer x\r\nHost: evil"}}})}}}},
      "InvalidInput");
  EXPECT_EQ(message, "invalid input: the value of the header Authorization holds a line break");
  EXPECT_EQ(secret("mcp/remote/header/Authorization"), std::nullopt);
}

TEST_F(McpCommandsTest, RemoveDeletesValuesRowRulesAndEntry) {
  harness.ok("mcp_server_save", Json{{"input", {{"name", "My Server"}, {"transport", "stdio"}, {"command", "node"},
                                                {"env", Json::array({{{"name", "K"}, {"value", "v"}}})}}}});
  // Same name, so this one becomes my-server-2. It has to survive the removal of my-server
  // together with its rule.
  save_fake("My Server");
  manager().mcp_log_push("my-server", "a line");
  // The first two patterns belong to my-server, the second because case is ignored. The third only
  // shares its beginning: after my-server comes -2 and not the double underscore that ends a
  // server's id, so a plain prefix test would delete too much.
  for (const char* pattern : {"mcp__my-server__*", "MCP__MY-SERVER__x", "mcp__my-server-2__*"}) {
    harness.ok("tool_rule_set", Json{{"pattern", pattern}, {"decision", "deny"}});
  }
  // Cleared here so that the count of mcp-changed events below leaves out the saves and rules made
  // above.
  events.clear();
  harness.ok("mcp_server_remove", Json{{"id", "my-server"}});
  EXPECT_EQ(secret("mcp/my-server/env/K"), std::nullopt);
  // Asking for the log of a removed server gives an empty list and not an error, unlike removing
  // it a second time.
  EXPECT_EQ(harness.ok("mcp_server_log", Json{{"id", "my-server"}}), Json::array());
  EXPECT_EQ(harness.ok("tool_rules"), Json::parse(R"([{"pattern":"mcp__my-server-2__*","decision":"deny"}])"));
  EXPECT_EQ(harness.ok("mcp_servers").size(), 1u);
  EXPECT_EQ(harness.audit_rows().back(), "mcp.server.remove|my-server|-");
  EXPECT_EQ(events.named("mcp-changed").size(), 2u);
  EXPECT_EQ(harness.fails("mcp_server_remove", Json{{"id", "my-server"}}, "NotFound"), "not found: MCP server my-server");
}

// Enabling only permits a start and does not perform one, so the status stays stopped. While
// disabled, an explicit start is refused as a conflict.
TEST_F(McpCommandsTest, EnableSwitchesWithoutStarting) {
  save_fake("Files");
  harness.ok("mcp_server_enable", Json{{"id", "files"}, {"enabled", false}});
  EXPECT_EQ(harness.ok("mcp_servers")[0]["enabled"], false);
  EXPECT_EQ(harness.fails("mcp_server_start", Json{{"id", "files"}}, "Conflict"), "Files is disabled. Enable it first.");
  harness.ok("mcp_server_enable", Json{{"id", "files"}, {"enabled", true}});
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "stopped");
  events.clear();
  EXPECT_EQ(harness.fails("mcp_server_enable", Json{{"id", "nope"}, {"enabled", true}}, "NotFound"),
            "not found: MCP server nope");
  // Nothing changed, so listeners are not told to refresh.
  EXPECT_TRUE(events.named("mcp-changed").empty());
}

// Follows one session from start to stop. The start command answers only after the server has
// introduced itself and its tools are listed, so the name, pid and tool count can be checked at
// once.
TEST_F(McpCommandsTest, StartListsToolsWithVerdictsAndStopEndsTheSession) {
  save_fake("Files");
  const Json started = harness.ok("mcp_server_start", Json{{"id", "files"}});
  EXPECT_EQ(started["status"], "running");
  EXPECT_EQ(started["toolCount"], 9);
  EXPECT_EQ(started["info"]["name"], "fake-mcp");
  EXPECT_TRUE(started["pid"].is_number());
  // A second start of a live server answers at once with the same session.
  EXPECT_EQ(harness.ok("mcp_server_start", Json{{"id", "files"}})["pid"], started["pid"]);

  // Two rules give three cases. tool_0 matches the wildcard and is denied, echo has a rule of its
  // own and is allowed, and the tool at index 4 matches neither, so it falls back to ask with a
  // null rule.
  harness.ok("tool_rule_set", Json{{"pattern", "mcp__files__tool_*"}, {"decision", "deny"}});
  harness.ok("tool_rule_set", Json{{"pattern", "mcp__files__echo"}, {"decision", "allow"}});
  const Json tools = harness.ok("mcp_tools", Json{{"id", "files"}});
  ASSERT_EQ(tools.size(), 9u);
  EXPECT_EQ(tools[0]["fullName"], "mcp__files__tool_0");
  EXPECT_EQ(tools[0]["verdict"], Json::parse(R"({"decision":"deny","rule":"mcp__files__tool_*"})"));
  EXPECT_EQ(tools[3]["name"], "echo");
  EXPECT_EQ(tools[3]["annotations"], Json::parse(R"({"title":"Echo","readOnlyHint":true})"));
  EXPECT_EQ(tools[3]["verdict"]["decision"], "allow");
  EXPECT_EQ(tools[4]["verdict"], Json::parse(R"({"decision":"ask","rule":null})"));
  // A tool that declares no output schema is listed with null.
  EXPECT_TRUE(tools[4]["outputSchema"].is_null());

  harness.ok("mcp_server_stop", Json{{"id", "files"}});
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "stopped");
  // The tool list belongs to the session and goes with it, whereas the log read next outlives the
  // stop.
  EXPECT_EQ(harness.ok("mcp_tools", Json{{"id", "files"}}), Json::array());
  const Json log = harness.ok("mcp_server_log", Json{{"id", "files"}});
  // Guards the fixed positions read below: the start line, the connection line and the stop line
  // at the end.
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(log[0].get<std::string>().starts_with("[zolt] starting node ")) << log.dump();
  EXPECT_EQ(log[1], "[zolt] connected: fake-mcp 1.2.3 (MCP 2025-06-18)");
  EXPECT_EQ(log.back(), "[zolt] stopped");
}

// An HTTP server that forgets its sessions, restarts in place, or goes away: the call that meets the
// dead session is sent once more on a fresh one, and a server that is gone reads failed, not running.
TEST_F(McpCommandsTest, HttpServerSessionsRecoverOnTheNextCall) {
  auto server = std::make_unique<FakeHttpServer>();
  const std::string query = "/mcp?answer=sse&session=live&stale=400&t=recover";
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Remote"}, {"transport", "http"}, {"url", server->url(query)}}}});
  auto echo = [&](const std::string& text) { return call_tool("remote", "echo", Json{{"text", text}}); };
  auto status = [&] { return harness.ok("mcp_servers")[0]; };
  // Opening a session takes one initialize request, so this counts the sessions opened. The count
  // comes from the fake server's own record and starts at zero again whenever the server object is
  // replaced.
  auto initializes = [&] {
    int count = 0;
    for (const auto& request : server->requests()) {
      if (request["body"].get<std::string>().find("\"initialize\"") != std::string::npos) ++count;
    }
    return count;
  };
  EXPECT_EQ(echo("one")["result"]["structuredContent"]["text"], "one");

  // The server keeps running and only drops its sessions, so the client learns of it from the next
  // call.
  server->forget_sessions();
  const Json forgotten = echo("two");
  EXPECT_EQ(forgotten["result"]["structuredContent"]["text"], "two") << forgotten.dump();
  // One session for the first call and one more after the server forgot it.
  EXPECT_EQ(initializes(), 2);
  EXPECT_EQ(status()["status"], "running");

  // Read before the server goes away: the saved address holds this port, so the replacement has to
  // listen on the same one.
  const std::uint16_t port = server->port();
  // Destroyed first on purpose. Assigning a new server directly would build it while the old one
  // still held the port.
  server.reset();
  server = std::make_unique<FakeHttpServer>(port);
  const Json restarted = echo("three");
  EXPECT_EQ(restarted["result"]["structuredContent"]["text"], "three") << restarted.dump();
  // The new server object has seen a single handshake, so the retried call opened exactly one
  // session on it.
  EXPECT_EQ(initializes(), 1);

  server.reset();
  // With no server to retry on, the command still succeeds; the failure is in the outcome's error,
  // and the result is null.
  const Json gone = echo("four");
  EXPECT_TRUE(gone["result"].is_null());
  EXPECT_TRUE(gone["error"].get<std::string>().starts_with("the connection ended: Remote: Could not reach the server: "))
      << gone.dump();
  EXPECT_EQ(status()["status"], "failed");
  // A failed server offers no tools, so the count must not keep the number from the last session.
  EXPECT_EQ(status()["toolCount"], 0);

  server = std::make_unique<FakeHttpServer>(port);
  // No start command is needed after a failure; the call itself brings up a new session.
  EXPECT_EQ(echo("five")["result"]["structuredContent"]["text"], "five");
  EXPECT_EQ(status()["status"], "running");
  const Json log = harness.ok("mcp_server_log", Json{{"id", "remote"}});
  // Compared by its beginning only, since a status code may follow in brackets.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Json& line) {
    return line.get<std::string>().starts_with("[zolt] the server ended the session");
  })) << log.dump();
}

// The same against the reference server restarted under a live session: it answers the stale
// session 400 "Bad Request: No valid session ID provided".
TEST_F(McpCommandsTest, ReferenceHttpServerRestartedUnderALiveSessionRecovers) {
  if (!std::filesystem::exists(kEverything)) GTEST_SKIP() << "the reference server is not installed";
  // Chosen ahead of time because both server processes and the saved address must share it.
  const std::uint16_t port = free_loopback_port();
  auto server = std::make_unique<ReferenceHttpServer>(port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Everything"}, {"transport", "http"}, {"url", url}}}});
  auto echo = [&](const std::string& text) { return call_tool("everything", "echo", Json{{"message", text}}); };
  EXPECT_EQ(echo("one")["result"]["content"][0]["text"], "Echo: one");
  // As above, the old process must release the port before the next one binds it.
  server.reset();
  server = std::make_unique<ReferenceHttpServer>(port);
  const Json again = echo("two");
  EXPECT_EQ(again["result"]["content"][0]["text"], "Echo: two") << again.dump();
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "running");
  const Json log = harness.ok("mcp_server_log", Json{{"id", "everything"}});
  // The line counts with or without the status code.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Json& line) {
    return line.get<std::string>() == "[zolt] the server ended the session (400)" ||
           line.get<std::string>() == "[zolt] the server ended the session";
  })) << log.dump();
}

// No rule matches, so the verdict is ask, yet no approval event is sent: a call made by the user
// counts as its own approval. The outcome is therefore "approved", whereas "allowed" is kept for
// calls that a rule lets through.
TEST_F(McpCommandsTest, UserCallsRunAndAreAudited) {
  save_fake("Files");
  const Json outcome = call_tool("files", "echo", Json{{"text", "hi"}, {"a", 1}});
  EXPECT_EQ(outcome["outcome"], "approved");
  EXPECT_EQ(outcome["verdict"], Json::parse(R"({"decision":"ask","rule":null})"));
  EXPECT_EQ(outcome["result"]["structuredContent"], Json::parse(R"({"a":1,"text":"hi"})"));
  EXPECT_EQ(outcome["result"]["isError"], false);
  EXPECT_TRUE(outcome["error"].is_null());
  EXPECT_TRUE(events.named("tool-approval").empty());
  const std::string row = harness.audit_rows().back();
  // The row lists argument names, not values, and sorts them: text was passed first but a leads.
  // Only the beginning is compared because the duration that follows varies.
  EXPECT_TRUE(row.starts_with("mcp.call|mcp__files__echo|approved; rule none (default ask); arguments [a,text]; ok in "))
      << row;
}

// These calls fail before any rule is consulted, so they are command errors instead of outcomes
// and leave no audit row.
TEST_F(McpCommandsTest, CallErrorsBeforeADecision) {
  save_fake("Files");
  struct Case {
    Json args;
    std::string kind;
    std::string message;
  };
  // The size limit applies to the arguments as JSON text. The wrapping {"k":""} takes 8 bytes, so
  // 1048569 characters make 1048577 bytes, one over the limit, while the 1048568 used at the end
  // make exactly 1048576. The last case shows that tool names are matched with regard to case.
  const std::vector<Case> cases = {
      {Json{{"server", "files"}, {"tool", "echo"}, {"arguments", nullptr}, {"actor", {{"kind", "user"}}}}, "InvalidInput",
       "invalid input: the arguments are a JSON object"},
      {Json{{"server", "files"}, {"tool", "echo"}, {"arguments", Json::array()}, {"actor", {{"kind", "user"}}}},
       "InvalidInput", "invalid input: the arguments are a JSON object"},
      {Json{{"server", "files"}, {"tool", "echo"}, {"arguments", {{"k", std::string(1048569, 'x')}}},
            {"actor", {{"kind", "user"}}}},
       "InvalidInput", "invalid input: the arguments are 1048577 bytes; the limit is 1048576"},
      {Json{{"server", "nope"}, {"tool", "echo"}, {"arguments", Json::object()}, {"actor", {{"kind", "user"}}}},
       "NotFound", "not found: MCP server nope"},
      {Json{{"server", "files"}, {"tool", "Echo"}, {"arguments", Json::object()}, {"actor", {{"kind", "user"}}}},
       "NotFound", "not found: Files has no tool named Echo"},
  };
  const std::size_t audited = harness.audit_rows().size();
  // The arguments are cut to 200 characters in the failure output, as one case carries a megabyte
  // of text.
  for (const auto& c : cases) EXPECT_EQ(harness.fails("mcp_call", c.args, c.kind), c.message) << c.args.dump().substr(0, 200);
  EXPECT_EQ(harness.audit_rows().size(), audited);
  // Exactly at the limit the call goes through.
  const Json at_limit = call_tool("files", "echo", Json{{"k", std::string(1048568, 'x')}});
  EXPECT_EQ(at_limit["outcome"], "approved");
}

// The server is disabled as well as denied. An attempt to start it would fail with a different
// message, so getting the rule's denial shows that the rules are checked first.
TEST_F(McpCommandsTest, DeniedCallNeverStartsTheServer) {
  save_fake("Files");
  harness.ok("mcp_server_enable", Json{{"id", "files"}, {"enabled", false}});
  harness.ok("tool_rule_set", Json{{"pattern", "mcp__files__*"}, {"decision", "deny"}});
  const Json outcome = call_tool("files", "echo", Json{{"path", "x"}});
  EXPECT_EQ(outcome["outcome"], "denied");
  EXPECT_EQ(outcome["error"], "Denied by the rule mcp__files__*.");
  EXPECT_EQ(outcome["durationMs"], 0);
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "stopped");
  // The row ends at the argument names, with no result or duration, because nothing ran.
  EXPECT_EQ(harness.audit_rows().back(), "mcp.call|mcp__files__echo|denied; rule mcp__files__*; arguments [path]");
}

TEST_F(McpCommandsTest, TimedOutCallIsAnAnsweredOutcome) {
  save_fake("Files");
  // The id makes this an update of the server saved above, now with a limit of 1000 ms. The tool
  // sleeps for 5000 ms, so the limit is reached first.
  harness.ok("mcp_server_save", Json{{"input", {{"id", "files"}, {"name", "Files"}, {"transport", "stdio"},
                                                {"command", "node"}, {"args", {kFakeServer}}, {"cwd", home.path()},
                                                {"timeoutMs", 1000}}}});
  const Json slow = call_tool("files", "sleep", Json{{"ms", 5000}});
  // The outcome records the decision and not how the call went, so it stays "approved" while the
  // error tells of the time-out.
  EXPECT_EQ(slow["outcome"], "approved");
  EXPECT_TRUE(slow["result"].is_null());
  EXPECT_EQ(slow["error"], "no answer within 1 s");
  // The bound sits a little under the 1000 ms limit to leave room for timer differences.
  EXPECT_GE(slow["durationMs"].get<std::uint64_t>(), 900u);
  EXPECT_NE(harness.audit_rows().back().find("; failed in "), std::string::npos);
}

TEST_F(McpCommandsTest, PluginCallWaitsForApprovalAndRemembersAnExactRule) {
  save_fake("Files");
  auto& state = *harness.state;
  const auto plugin = tools::Actor::plugin("notes", "notes.save");
  // Run on another thread because a plugin's call blocks until the approval is answered, and the
  // answer is given below from this one.
  auto first = std::async(std::launch::async, [&] {
    return tools::run_tool_call(manager(), *state.db, "files", "echo", Json{{"text", "x"}}, plugin, std::nullopt);
  });
  ASSERT_TRUE(events.wait_for("tool-approval", 1));
  const Json request = events.named("tool-approval").front();
  EXPECT_EQ(request["requestedBy"], "the plugin notes (command notes.save)");
  // The arguments are laid out with an indent of two spaces for the person who has to read them.
  EXPECT_EQ(request["arguments"], "{\n  \"text\": \"x\"\n}");
  harness.ok("tool_approval_answer", Json{{"id", request["id"]}, {"answer", {{"allow", true}, {"remember", true}}}});
  const auto outcome = first.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->outcome, "approved");
  // Remembering writes a rule for exactly this tool and not for the whole server, so other tools
  // of Files still ask.
  EXPECT_EQ(harness.ok("tool_rules"), Json::parse(R"([{"pattern":"mcp__files__echo","decision":"allow"}])"));

  // Called directly, as it should no longer wait for anyone: the remembered rule matches, and the
  // outcome changes from "approved" to "allowed".
  const auto second = tools::run_tool_call(manager(), *state.db, "files", "echo", Json::object(), plugin, std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->outcome, "allowed");
  EXPECT_EQ(events.named("tool-approval").size(), 1u);
  const auto rows = harness.audit_rows();
  EXPECT_TRUE(rows.back().starts_with("mcp.call|mcp__files__echo|allowed; rule mcp__files__echo; arguments []; ok in "));
}

TEST_F(McpCommandsTest, PluginCallRefusedByTheUser) {
  save_fake("Files");
  auto& state = *harness.state;
  auto call = std::async(std::launch::async, [&] {
    return tools::run_tool_call(manager(), *state.db, "files", "echo", Json{{"path", "p"}}, tools::Actor::plugin("p"),
                                std::nullopt);
  });
  ASSERT_TRUE(events.wait_for("tool-approval", 1));
  const Json request = events.named("tool-approval").front();
  // Remember works for refusals too and stores a deny rule for the tool.
  harness.ok("tool_approval_answer", Json{{"id", request["id"]}, {"answer", {{"allow", false}, {"remember", true}}}});
  const auto outcome = call.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->outcome, "refused");
  EXPECT_EQ(outcome->error, "You refused this call.");
  // The row still says that no rule applied, because the deny rule came out of this answer and
  // played no part in the decision.
  EXPECT_EQ(harness.audit_rows().back(), "mcp.call|mcp__files__echo|refused; rule none (default ask); arguments [path] by the user");
  // The remembered refusal now denies the user too.
  EXPECT_EQ(call_tool("files", "echo")["outcome"], "denied");
}

// The fake server is told to exit at once with code 3, so the connection ends before a session
// exists. The start command's error and the one listed for the server must be the same text.
TEST_F(McpCommandsTest, FailedStartKeepsItsErrorAfterTheProcessEnds) {
  save_fake("Broken", Json::array({"--exit-at-start=3"}));
  const std::string message = harness.fails("mcp_server_start", Json{{"id", "broken"}}, "Conflict");
  EXPECT_TRUE(message.starts_with("Broken: the connection ended: ")) << message;
  // The transport's own end of the process comes later; it must not wipe out the failure.
  std::this_thread::sleep_for(1500ms);
  const Json listed = harness.ok("mcp_servers")[0];
  EXPECT_EQ(listed["status"], "failed");
  EXPECT_EQ(listed["error"], message);
  const Json log = harness.ok("mcp_server_log", Json{{"id", "broken"}});
  // The reason for the failure must stay the last line, even after the process has been seen to
  // end. Here rfind limited to position 0 tests for a prefix.
  EXPECT_EQ(log.back().get<std::string>().rfind("[zolt] could not start: ", 0), 0u) << log.dump();
}

// A null value on a new server is accepted when saving, which leaves a variable with a name but
// nothing stored. The gap is reported at the start, by name, so that the server does not run
// without it.
TEST_F(McpCommandsTest, MissingStoredValueFailsTheStart) {
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Keys"}, {"transport", "stdio"}, {"command", "node"},
                                                {"args", {kFakeServer}}, {"cwd", home.path()},
                                                {"env", Json::array({{{"name", "API_KEY"}, {"value", nullptr}}})}}}});
  EXPECT_EQ(harness.fails("mcp_server_start", Json{{"id", "keys"}}, "Conflict"),
            "No value is stored for API_KEY. Edit the server and enter it again.");
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "failed");
}

// The address is plain http to another host, so the start is refused because of the stored header.
// Names under .invalid are reserved and never resolve; the message therefore has to come from this
// check and not from a failed connection.
TEST_F(McpCommandsTest, HttpServerHeadersNeverTravelInTheClearToAnotherComputer) {
  harness.ok("mcp_server_save",
             Json{{"input", {{"name", "Remote"}, {"transport", "http"}, {"url", "http://example.invalid/mcp"},
                             {"headers", Json::array({{{"name", "Authorization"}, {"value", "Bearer t"}}})}}}});
  const std::string message = harness.fails("mcp_server_start", Json{{"id", "remote"}}, "Conflict");
  EXPECT_EQ(message, "invalid input: the server's headers are sent only over https, or over http to this computer (localhost)");
  EXPECT_EQ(harness.ok("mcp_servers")[0]["status"], "failed");
  // The refusal leaves the stored value alone, so it need not be entered again once the address is
  // corrected.
  EXPECT_EQ(secret("mcp/remote/header/Authorization"), "Bearer t");
}

TEST_F(McpCommandsTest, ServersDoNotStartInAnUntrustedWorkspace) {
  TempDir project;
  harness.open_workspace({project.path()});
  // Unlike save_fake, this sets no working folder, so the open workspace matters and its trust is
  // checked.
  harness.ok("mcp_server_save", Json{{"input", {{"name", "Files"}, {"transport", "stdio"}, {"command", "node"},
                                                {"args", {kFakeServer}}}}});
  const std::string message = harness.fails("mcp_server_start", Json{{"id", "files"}}, "Conflict");
  // Searched for in the middle of the message, as the text around it can differ from run to run.
  EXPECT_NE(message.find("is not a trusted folder"), std::string::npos) << message;
  harness.ok("workspace_trust_set", Json{{"trusted", true}});
  EXPECT_EQ(harness.ok("mcp_server_start", Json{{"id", "files"}})["status"], "running");
}

TEST_F(McpCommandsTest, ToolListChangesAreListedAgain) {
  save_fake("Files");
  harness.ok("mcp_server_start", Json{{"id", "files"}});
  // The tool changes the server's own list, which grows from 9 to 10. The new list arrives some
  // time after the call has returned, hence the polling below.
  call_tool("files", "change_tools");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Stops as soon as the tenth tool shows up or after 20 s. The check after the loop decides the
  // test, so running out of time fails there.
  while (std::chrono::steady_clock::now() < deadline &&
         harness.ok("mcp_tools", Json{{"id", "files"}}).size() != 10u) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(harness.ok("mcp_tools", Json{{"id", "files"}}).size(), 10u);
  const Json log = harness.ok("mcp_server_log", Json{{"id", "files"}});
  // Messages that the server sends about itself end up in its log with their level in square
  // brackets.
  EXPECT_NE(log.dump().find("[warning] tools changed"), std::string::npos) << log.dump();
}

TEST_F(McpCommandsTest, RuleCommandsCheckPatternsAndDecisions) {
  harness.ok("tool_rule_set", Json{{"pattern", "mcp__a__*"}, {"decision", "ask"}});
  // Setting a pattern again replaces its decision, so the list keeps one entry for it.
  harness.ok("tool_rule_set", Json{{"pattern", "mcp__a__*"}, {"decision", "allow"}});
  EXPECT_EQ(harness.ok("tool_rules"), Json::parse(R"([{"pattern":"mcp__a__*","decision":"allow"}])"));
  // Leaving out the decision removes the rule. Removing one that was never stored also succeeds,
  // and is still audited and announced.
  harness.ok("tool_rule_set", Json{{"pattern", "never-stored"}});
  EXPECT_EQ(harness.audit_rows().back(), "tool.rule|never-stored|removed");
  EXPECT_EQ(events.named("mcp-changed").back(), Json::parse(R"({"rules":true})"));
  EXPECT_EQ(harness.fails("tool_rule_set", Json{{"pattern", "a b"}, {"decision", "deny"}}, "InvalidInput"),
            "invalid input: a rule pattern is a tool name, with * for any characters");
  // Decisions are matched with regard to case, so "Deny" is refused. Only the failure is checked
  // here, not its kind or message.
  const auto wrong = harness.call("tool_rule_set", Json{{"pattern", "x"}, {"decision", "Deny"}});
  EXPECT_FALSE(wrong.ok);
  // Still the one rule from the start: the refused commands stored nothing, and the removal did
  // not touch it.
  EXPECT_EQ(harness.ok("tool_rules").size(), 1u);
}

}  // namespace
}  // namespace zolt::test
