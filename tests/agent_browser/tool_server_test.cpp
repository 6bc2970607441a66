#include "agent_browser/tool_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_browser/mcp_messages.h"
#include "base/process.h"
#include "support/eventually.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"
#include "support/temp_dir.h"

namespace zolt::agent_browser {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Knows one token; answers every tool call with its name and arguments, or holds calls while closed.
class FakeHost : public BrowserToolHost {
 public:
  bool browser_token_known(std::string_view token) override { return token == kToken; }
  ToolResult call_browser_tool(const std::string& token, const std::string& name, const Json& arguments) override {
    std::unique_lock lock(m_mutex);
    m_calls.push_back(name + " " + arguments.dump());
    ++m_running;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
    --m_running;
    return ToolResult{{text_block(token + " ran " + name)}, name == "browser_click"};
  }
  void close_gate() {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  void open_gate() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  bool wait_running(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_running >= count; });
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = true;
  int m_running = 0;
  std::vector<std::string> m_calls;
};

// A server on a real loopback port in front of the fake host.
class ToolServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listener = bind_browser_tool_listener();
    ASSERT_TRUE(listener);
    port = listener->port;
    listener_fd = listener->fd.get();
    BrowserToolServerOptions options;
    options.head_deadline_ms = 1500;
    options.body_deadline_ms = 1500;
    options.drain_ms = 100;
    accept_thread = std::thread([fd = std::make_shared<base::UniqueFd>(std::move(listener->fd)), this, options] {
      serve_browser_mcp(std::move(*fd), port, host, options);
    });
  }
  void TearDown() override {
    host->open_gate();
    if (accept_thread.joinable()) {
      ::shutdown(listener_fd, SHUT_RDWR);
      accept_thread.join();
    }
  }

  std::string post(std::string_view body, std::string_view extra_head = "") {
    return fmt::format(
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n{}Content-Length: {}\r\n\r\n{}", port,
        kToken, extra_head, body.size(), body);
  }
  std::string fill(std::string raw) const {
    for (std::size_t at; (at = raw.find("{port}")) != std::string::npos;) raw.replace(at, 6, std::to_string(port));
    for (std::size_t at; (at = raw.find("{token}")) != std::string::npos;) raw.replace(at, 7, kToken);
    return raw;
  }
  std::string status_of(const std::string& raw) {
    const std::string answer = test::loopback_round_trip(port, raw);
    return answer.substr(0, answer.find("\r\n"));
  }
  // The status line and the body of the answer to one JSON-RPC body.
  std::pair<std::string, std::string> exchange(std::string_view body) {
    const std::string answer = test::loopback_round_trip(port, post(body));
    const auto head_end = answer.find("\r\n\r\n");
    return {answer.substr(0, answer.find("\r\n")), head_end == std::string::npos ? "" : answer.substr(head_end + 4)};
  }

  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::uint16_t port = 0;
  int listener_fd = -1;
  std::thread accept_thread;
};

struct StatusCase {
  const char* name;
  std::string raw;  // "{port}" and "{token}" are filled in
  const char* status;
};

TEST_F(ToolServerTest, HttpRefusalsComeInTheirOrderWithTheirExactStatus) {
  const std::string host_line = "Host: 127.0.0.1:{port}\r\n";
  const std::string auth = "Authorization: Bearer {token}\r\n";
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string body = "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping;
  const std::string post = "POST /mcp HTTP/1.1\r\n";
  const std::vector<StatusCase> cases = {
      {"plain", post + host_line + auth + body, "HTTP/1.1 200 OK"},
      {"query", "POST /mcp?x=1 HTTP/1.1\r\n" + host_line + auth + body, "HTTP/1.1 200 OK"},
      {"slash", "POST /mcp/ HTTP/1.1\r\n" + host_line + auth + body, "HTTP/1.1 404 Not Found"},
      {"upper", "POST /MCP HTTP/1.1\r\n" + host_line + auth + body, "HTTP/1.1 404 Not Found"},
      {"path before host", "POST /other HTTP/1.1\r\n" + auth + body, "HTTP/1.1 404 Not Found"},
      {"localhost", post + "Host: localhost:{port}\r\n" + auth + body, "HTTP/1.1 200 OK"},
      {"no host", post + auth + body, "HTTP/1.1 403 Forbidden"},
      {"other port", post + "Host: localhost:1\r\n" + auth + body, "HTTP/1.1 403 Forbidden"},
      {"no port", post + "Host: 127.0.0.1\r\n" + auth + body, "HTTP/1.1 403 Forbidden"},
      {"ipv6", post + "Host: [::1]:{port}\r\n" + auth + body, "HTTP/1.1 403 Forbidden"},
      {"origin before token", post + host_line + "Origin: http://evil.example\r\n" + body, "HTTP/1.1 403 Forbidden"},
      {"empty origin", post + host_line + "Origin:\r\n" + auth + body, "HTTP/1.1 403 Forbidden"},
      {"no token", post + host_line + body, "HTTP/1.1 401 Unauthorized"},
      {"wrong token", post + host_line + "Authorization: Bearer 0123456789abcdef0123456789abcdee\r\n" + body,
       "HTTP/1.1 401 Unauthorized"},
      {"lower scheme", post + host_line + "Authorization: bearer {token}\r\n" + body, "HTTP/1.1 401 Unauthorized"},
      {"empty token", post + host_line + "Authorization: Bearer   \r\n" + body, "HTTP/1.1 401 Unauthorized"},
      {"trailing blanks", post + host_line + "Authorization: Bearer {token}   \r\n" + body, "HTTP/1.1 200 OK"},
      {"get with token", "GET /mcp HTTP/1.1\r\n" + host_line + auth + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"get without token", "GET /mcp HTTP/1.1\r\n" + host_line + "\r\n", "HTTP/1.1 401 Unauthorized"},
      {"chunked", post + host_line + auth + "Transfer-Encoding: chunked\r\n" + body, "HTTP/1.1 411 Length Required"},
      {"no length", post + host_line + auth + "\r\n", "HTTP/1.1 411 Length Required"},
      {"negative", post + host_line + auth + "Content-Length: -1\r\n\r\n", "HTTP/1.1 411 Length Required"},
      {"empty length", post + host_line + auth + "Content-Length:\r\n\r\n", "HTTP/1.1 411 Length Required"},
      {"plus", post + host_line + auth + "Content-Length: +" + std::to_string(ping.size()) + "\r\n\r\n" + ping,
       "HTTP/1.1 400 Bad Request"},
      {"two equal lengths", post + host_line + auth + "Content-Length: " + std::to_string(ping.size()) + "\r\n" + body,
       "HTTP/1.1 400 Bad Request"},
      {"two lengths", post + host_line + auth + "CONTENT-LENGTH: 0\r\n" + body, "HTTP/1.1 400 Bad Request"},
      {"oversize", post + host_line + auth + "Content-Length: 1048577\r\n\r\n", "HTTP/1.1 413 Content Too Large"},
      {"zero", post + host_line + auth + "Content-Length: 0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"not json", post + host_line + auth + "Content-Length: 3\r\n\r\n{x}", "HTTP/1.1 400 Bad Request"},
      {"short body", post + host_line + auth + "Content-Length: 50\r\n\r\n{}", ""},
      {"cut head", post + host_line + "X-Cut: yes", "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(fill(c.raw)), c.status) << c.name;
}

TEST_F(ToolServerTest, TheHeadBudgetIsExactlySixteenKibibytes) {
  // Request line, Host, Authorization, Content-Length and the padding header fill the budget exactly.
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string start = fill("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n") +
                            "Content-Length: " + std::to_string(ping.size()) + "\r\nX-Pad: ";
  const std::size_t pad = kToolHeadLimit - start.size() - 4;  // the pad line's CR LF and the blank line
  EXPECT_EQ(status_of(start + std::string(pad, 'p') + "\r\n\r\n" + ping), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_of(start + std::string(pad + 1, 'p') + "\r\n\r\n" + ping),
            "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(ToolServerTest, ALargestBodyIsReadWhole) {
  std::string body = R"({"id":7,"method":"ping"})";
  body.resize(kToolBodyLimit, ' ');
  const auto [status, answer] = exchange(body);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer, R"({"id":7,"jsonrpc":"2.0","result":{}})");
}

struct RpcCase {
  const char* name;
  const char* body;
  const char* status;
  const char* answer;  // the exact body; "" for none
};

TEST_F(ToolServerTest, JsonRpcMessagesGetTheirExactAnswers) {
  const std::vector<RpcCase> cases = {
      {"ping", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", "HTTP/1.1 200 OK",
       R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {"null id", R"({"id":null,"method":"ping"})", "HTTP/1.1 200 OK", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {"notification", R"({"method":"notifications/initialized"})", "HTTP/1.1 202 Accepted", ""},
      {"call without id", R"({"method":"tools/call","params":{"name":"browser_snapshot"}})", "HTTP/1.1 202 Accepted",
       ""},
      {"empty batch", "[]", "HTTP/1.1 202 Accepted", ""},
      {"batch of notifications", R"([{"method":"a"},{"method":"b"}])", "HTTP/1.1 202 Accepted", ""},
      {"batch", R"([{"id":1,"method":"ping"},{"method":"notifications/initialized"}])", "HTTP/1.1 200 OK",
       R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
      {"nested batch", R"([[{"id":1,"method":"ping"}],{"id":2,"method":"ping"}])", "HTTP/1.1 200 OK",
       R"([{"error":{"code":-32600,"message":"not a JSON-RPC request"},"id":null,"jsonrpc":"2.0"},{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {"client response", R"({"id":3,"result":{}})", "HTTP/1.1 202 Accepted", ""},
      {"client error", R"({"id":3,"error":{"code":1}})", "HTTP/1.1 202 Accepted", ""},
      {"number", "42", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32600,"message":"not a JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
      {"empty object", "{}", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32600,"message":"not a JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
      {"method not text", R"({"id":1,"method":5})", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32600,"message":"not a JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
      {"unknown method", R"({"id":4,"method":"tools/lst"})", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32601,"message":"Method not found: tools/lst"},"id":4,"jsonrpc":"2.0"})"},
      {"lists", R"([{"id":1,"method":"resources/list"},{"id":2,"method":"prompts/list"}])", "HTTP/1.1 200 OK",
       R"([{"id":1,"jsonrpc":"2.0","result":{"resources":[]}},{"id":2,"jsonrpc":"2.0","result":{"prompts":[]}}])"},
      {"call without name", R"({"id":5,"method":"tools/call","params":{}})", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":5,"jsonrpc":"2.0"})"},
      {"unknown tool", R"({"id":5,"method":"tools/call","params":{"name":"Browser_click"}})", "HTTP/1.1 200 OK",
       R"({"error":{"code":-32602,"message":"Unknown tool: Browser_click"},"id":5,"jsonrpc":"2.0"})"},
      {"array arguments", R"({"id":5,"method":"tools/call","params":{"name":"browser_click","arguments":[1]}})",
       "HTTP/1.1 200 OK",
       R"({"error":{"code":-32602,"message":"the arguments must be an object"},"id":5,"jsonrpc":"2.0"})"},
      {"call", R"({"id":6,"method":"tools/call","params":{"name":"browser_snapshot","arguments":{"ref":"e4"}}})",
       "HTTP/1.1 200 OK",
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"0123456789abcdef0123456789abcdef ran browser_snapshot","type":"text"}],"isError":false}})"},
      {"failing call", R"({"id":6,"method":"tools/call","params":{"name":"browser_click","arguments":null}})",
       "HTTP/1.1 200 OK",
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"0123456789abcdef0123456789abcdef ran browser_click","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) {
    const auto [status, answer] = exchange(c.body);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
  }
  // The notification's call never ran; absent or null arguments reach the tool as an empty object.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{R"(browser_snapshot {"ref":"e4"})", "browser_click {}"}));
}

TEST_F(ToolServerTest, InitializeAnswersAKnownProtocolVersionOrTheDefault) {
  for (const auto& [asked, answered] :
       std::vector<std::pair<std::string, std::string>>{{R"("2024-11-05")", "2024-11-05"},
                                                        {R"("2025-11-25")", "2025-11-25"},
                                                        {R"("2023-01-01")", "2025-06-18"},
                                                        {"5", "2025-06-18"}}) {
    const auto [status, answer] =
        exchange(R"({"id":1,"method":"initialize","params":{"protocolVersion":)" + asked + "}}");
    ASSERT_EQ(status, "HTTP/1.1 200 OK");
    const auto result = SortedJson::parse(answer)["result"];
    EXPECT_EQ(result["protocolVersion"], answered) << asked;
    EXPECT_EQ(result["serverInfo"]["name"], "zoltmirva");
    EXPECT_EQ(result["capabilities"], SortedJson::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_TRUE(result["instructions"].get<std::string>().starts_with("Browser tools of ZOLTMIRVA"));
  }
  const auto [status, answer] = exchange(R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(SortedJson::parse(answer)["result"]["protocolVersion"], "2025-06-18");
}

TEST_F(ToolServerTest, ToolsListNamesTheTwelveToolsInOrder) {
  const auto [status, answer] = exchange(R"({"id":1,"method":"tools/list"})");
  ASSERT_EQ(status, "HTTP/1.1 200 OK");
  const SortedJson parsed = SortedJson::parse(answer);
  std::vector<std::string> names;
  for (const auto& tool : parsed["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"browser_navigate", "browser_go", "browser_snapshot", "browser_click",
                                      "browser_type", "browser_select", "browser_press_key", "browser_hover",
                                      "browser_scroll", "browser_wait", "browser_screenshot", "browser_console"}));
}

TEST_F(ToolServerTest, DeepNestingIsRefusedAsUnreadableWithoutHarm) {
  // Far deeper than any stack could follow by recursion.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const auto [status, answer] = exchange(deep);
  EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(answer, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  // The message object and its params nest exactly to the cap, and one level more is refused.
  const auto nested = [](std::size_t arrays) {
    return R"({"id":1,"method":"ping","params":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_EQ(exchange(nested(kMaxMcpNesting - 1)).first, "HTTP/1.1 200 OK");
  EXPECT_EQ(exchange(nested(kMaxMcpNesting)).first, "HTTP/1.1 400 Bad Request");
}

// Thirty-two calls run at once; a thirty-third whose head has arrived waits for one of them to end
// and is then served, rather than being turned away.
TEST_F(ToolServerTest, TheThirtyThirdCallWaitsForOneOfThirtyTwoRunningCalls) {
  host->close_gate();
  const std::string call = post(R"({"id":1,"method":"tools/call","params":{"name":"browser_wait"}})");
  std::vector<base::UniqueFd> running;
  for (int i = 0; i < 32; ++i) {
    running.push_back(test::connect_loopback(port));
    ASSERT_TRUE(running.back());
    test::send_all(running.back().get(), call);
  }
  ASSERT_TRUE(host->wait_running(32));
  const auto extra = test::connect_loopback(port);
  ASSERT_TRUE(extra);
  test::send_all(extra.get(), call);

  host->open_gate();
  for (auto& connection : running) {
    const std::string answer = test::read_until_close(connection.get());
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 40);
  }
  const std::string answer = test::read_until_close(extra.get());
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 40);
}

// Two hundred local processes that trickle a head a byte every few seconds and connect again when cut
// off hold no thread each: an agent's call beside them is answered.
TEST_F(ToolServerTest, SlowClientsDoNotStarveAnAgentsCall) {
  test::SlowClients crowd(port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_TRUE(test::eventually([&] { return crowd.made() >= 200; }));
  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = exchange(R"({"id":7,"method":"ping"})");
  test::report_answer_time("the browser tool server", std::chrono::steady_clock::now() - started, crowd);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_EQ(body, R"({"id":7,"jsonrpc":"2.0","result":{}})");
}

TEST_F(ToolServerTest, TheFakeAgentClientSpeaksToTheServerWithItsToken) {
  // The client end-to-end tests use: it must find the server through the configuration file given to
  // Claude Code and the token through the agent's environment.
  test::TempDir folder;
  const std::string config =
      folder.write("config.json", fmt::format(R"({{"mcpServers":{{"zoltmirva":{{"headers":)"
                                              R"({{"Authorization":"Bearer ${{ZOLT_BROWSER_TOKEN}}"}},)"
                                              R"("type":"http","url":"http://127.0.0.1:{}/mcp"}}}}}})",
                                              port));
  const std::string client = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agent_browser/browser-client";
  const auto run = [&](std::vector<std::string> args, std::string token) {
    base::SpawnOptions options;
    options.argv = {"python3", client, "--config", config};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "ZOLT_BROWSER_TOKEN=" + token};
    options.stdout_mode = base::Stdio::Pipe;
    options.stderr_mode = base::Stdio::Pipe;
    auto result = base::run_capture(std::move(options), 60'000);
    EXPECT_TRUE(result) << "the client did not run";
    return result.value_or(base::CapturedRun{});
  };
  auto listed = run({"list"}, kToken);
  EXPECT_EQ(listed.status.code, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("browser_navigate\nbrowser_go\n")) << listed.out;

  auto called = run({"call", "browser_snapshot", R"({"ref":"e2"})"}, kToken);
  EXPECT_EQ(called.status.code, 0) << called.err;
  EXPECT_EQ(SortedJson::parse(called.out)["content"][0]["text"], std::string(kToken) + " ran browser_snapshot");

  auto failed = run({"call", "browser_click"}, kToken);
  EXPECT_EQ(failed.status.code, 3);

  auto refused = run({"call", "browser_snapshot"}, "not-the-token");
  EXPECT_EQ(refused.status.code, 2);
  EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace zolt::agent_browser
