// Whole sessions: the client over the real transports against the fake servers, as the tool manager
// uses it: handshake, paged listing, calls, the server's own requests and notifications, time-outs.
#include <gtest/gtest.h>

#include "mcp/mcp_fixture.h"
#include "tools/mcp/http_transport.h"
#include "tools/mcp/mcp_client.h"
#include "tools/mcp/stdio_transport.h"

namespace zolt::tools {
namespace {

using namespace std::chrono_literals;

// Drives the MCP client end to end, over a child process's standard streams and over loopback
// HTTP. A test calls connect, which creates a client reporting to a recorder, builds a transport
// reporting to that client, and installs the transport in it. The handshake comes next, and then
// calls whose results or errors are compared. Events for the owner arrive on other threads, so a
// test waits on the recorder before reading them. The HTTP runs share one server process and keep
// apart by a tag in the address.
enum class Kind { Stdio, Http };

// Members go in reverse order, so this object's hold on the client ends before the recorder is
// destroyed.
struct Connected {
  test::ClientRecorder owner;
  std::shared_ptr<McpClient> client;
};

test::FakeHttpServer& http_server() {
  // Built at the first HTTP connection and kept until the program exits, so a run of the stdio
  // tests alone starts no HTTP server.
  static test::FakeHttpServer instance;
  return instance;
}

// A client on a fresh fake server with these options ("tools=2", "page=3", ...).
std::unique_ptr<Connected> connect(Kind kind, std::vector<std::string> options, const std::string& tag) {
  auto connected = std::make_unique<Connected>();
  // The client has to exist before the transport, because the transport is built with the client's
  // callback; install_transport then closes the circle.
  connected->client = McpClient::create(connected->owner.callback());
  if (kind == Kind::Stdio) {
    StdioSpawnRequest request;
    request.program = *resolve_stdio_command("node");
    request.args = {test::fixture_path("fake-stdio-server.mjs")};
    // One option text serves both kinds: "page=3" becomes the argument --page=3 here and &page=3
    // in the query below.
    for (const auto& option : options) request.args.push_back("--" + option);
    request.cwd = "/";
    request.callback = connected->client->transport_callback();
    auto transport = spawn_stdio_server(std::move(request));
    EXPECT_TRUE(transport);
    connected->client->install_transport(std::move(*transport));
  } else {
    std::string query = "/mcp?answer=sse&session=" + tag + "&t=" + tag;
    // Options go into the address unescaped, so a caller has to write them ready for a URL, as
    // "use%20me" does.
    for (const auto& option : options) query += "&" + option;
    auto transport = make_http_transport({.url = http_server().url(query), .callback = connected->client->transport_callback()});
    EXPECT_TRUE(transport);
    connected->client->install_transport(std::move(*transport));
  }
  return connected;
}

class McpSession : public testing::TestWithParam<Kind> {
 protected:
  // Turns "full" into "full-stdio" or "full-http". Each test passes a different name, so no two
  // HTTP tests get the same address.
  std::string tag(const std::string& name) const {
    return name + (GetParam() == Kind::Stdio ? "-stdio" : "-http");
  }
};

TEST_P(McpSession, HandshakeListingAndCalls) {
  // Ten tools at three a page make pages of 3, 3, 3 and 1, so a listing that stopped after the
  // first page would return three.
  auto session = connect(GetParam(), {"tools=4", "page=3", "instructions=use%20me"}, tag("full"));
  auto info = session->client->mcp_initialize();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->name, "fake-mcp");
  EXPECT_EQ(info->protocol_version, "2025-06-18");
  EXPECT_TRUE(info->has_tools);

  auto tools = session->client->mcp_list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  ASSERT_EQ(tools->size(), 10u);  // four numbered tools and six named ones, over four pages
  EXPECT_EQ(tools->at(0).name, "tool_0");
  // Indexes 0 to 3 are the numbered tools, so index 4 is the first named one; it also lies on the
  // second page.
  EXPECT_EQ(tools->at(4).name, "echo");
  EXPECT_EQ(annotations_json(tools->at(4).annotations), Json({{"title", "Echo"}, {"readOnlyHint", true}}));

  // The accented letter takes two bytes in UTF-8, so this also checks that text outside ASCII
  // survives the way there and back.
  auto echoed = session->client->mcp_call_tool("echo", {{"text", "héllo"}}, 20s);
  ASSERT_TRUE(echoed) << echoed.error().display();
  EXPECT_EQ(echoed->structured_content, Json({{"text", "héllo"}}));

  auto unknown = session->client->mcp_call_tool("nope", Json::object(), 20s);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), McpError::rpc(-32602, "unknown tool nope"));

  // What the server received: the first request has id 1, the notification has no params.
  auto received = session->client->mcp_call_tool("received", Json::object(), 20s);
  ASSERT_TRUE(received);
  const Json& messages = received->structured_content->at("messages");
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[0]["method"], "initialize");
  // Comparing the whole object makes an added id or params fail. Position 1 also fixes the order:
  // the notification follows initialize directly, ahead of the first listing.
  EXPECT_EQ(messages[1], Json({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
}

// Over standard streams only: the fake HTTP server answers within the POST it was asked in, so it
// cannot wait there for the client's answer to its own request.
TEST(McpSessionStdio, ServerRequestsAndNotificationsReachTheirPlaces) {
  auto session = connect(Kind::Stdio, {}, "requests");
  ASSERT_TRUE(session->client->mcp_initialize());
  // The tool's result carries the client's own answer, so the client must serve a request from the
  // server while this call is still pending.
  auto pinged = session->client->mcp_call_tool("ask_client", {{"method", "ping"}}, 20s);
  ASSERT_TRUE(pinged);
  EXPECT_EQ(pinged->structured_content->at("result"), Json::object());
  auto sampled = session->client->mcp_call_tool("ask_client", {{"method", "sampling/createMessage"}}, 20s);
  ASSERT_TRUE(sampled);
  // JSON-RPC's code for an unknown method: a request the client does not support is answered with
  // an error, not left open.
  EXPECT_EQ(sampled->structured_content->at("error")["code"], -32601);

  auto changed = session->client->mcp_call_tool("change_tools", Json::object(), 20s);
  ASSERT_TRUE(changed);
  // The call's answer does not show that the owner has been told yet, so the test waits for both
  // events before reading them by position.
  ASSERT_TRUE(session->owner.wait_until([](const auto& events) { return events.size() >= 2; }));
  const auto events = session->owner.events();
  EXPECT_TRUE(std::holds_alternative<ClientToolsChanged>(events[0]));
  EXPECT_EQ(std::get<ClientLog>(events[1]).line, "[warning] tools changed");
}

TEST_P(McpSession, ATimedOutCallIsCancelledAtTheServer) {
  auto session = connect(GetParam(), {}, tag("cancel"));
  ASSERT_TRUE(session->client->mcp_initialize());
  // The server would take 3,000 ms and the call allows 300 ms, so the client gives up long before
  // an answer exists.
  auto slow = session->client->mcp_call_tool("sleep", {{"ms", 3000}}, 300ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, McpError::Kind::TimedOut);
  auto received = session->client->mcp_call_tool("received", Json::object(), 20s);
  ASSERT_TRUE(received);
  bool cancelled = false;
  for (const auto& message : received->structured_content->at("messages")) {
    // The handshake took id 1, so the sleep call is request 2. The params are read only once the
    // method matches, since the initialized notification has none.
    cancelled = cancelled || (message["method"] == "notifications/cancelled" && message["params"]["requestId"] == 2);
  }
  EXPECT_TRUE(cancelled);
}

TEST_P(McpSession, AProtocolVersionFromTheFutureIsRefused) {
  auto session = connect(GetParam(), {"protocol=2025-11-25"}, tag("version"));
  auto info = session->client->mcp_initialize();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().display(),
            "The server speaks MCP 2025-11-25 ; ZOLTMIRVA speaks 2025-06-18, 2025-03-26, 2024-11-05.");
  EXPECT_EQ(describe_start_failure("Fake", info.error()).text(), "Fake: " + info.error().display());
}

TEST_P(McpSession, CloseEndsTheSessionAsStopped) {
  auto session = connect(GetParam(), {}, tag("close"));
  ASSERT_TRUE(session->client->mcp_initialize());
  // Besides putting the server's name before the error, fail_start closes the client, which the
  // checks below see as the reason "stopped".
  AppError failure = fail_start(*session->client, "Fake", McpError::protocol("tools/list answered without a tools list"));
  EXPECT_EQ(failure.text(), "Fake: tools/list answered without a tools list");
  ASSERT_TRUE(session->owner.wait_until([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(std::get<ClientClosed>(session->owner.events().back()).reason, "stopped");
  auto after = session->client->mcp_request("ping", Json::object(), 5s);
  ASSERT_FALSE(after);
  // The text shows that the request failed because of the closed connection and did not run into
  // its five-second limit.
  EXPECT_EQ(after.error().display(), "the connection ended: stopped");
}

TEST_P(McpSession, CarriesALargeResult) {
  auto session = connect(GetParam(), {}, tag("large"));
  ASSERT_TRUE(session->client->mcp_initialize());
  // 10,000,000 characters stay below the 33,554,432 bytes that the stdio transport accepts in one
  // line, so both kinds can carry the result.
  auto big = session->client->mcp_call_tool("big", {{"size", 10'000'000}}, 180s);
  ASSERT_TRUE(big) << big.error().display();
  EXPECT_EQ(big->content.at(0)["text"].get_ref<const std::string&>().size(), 10'000'000u);
}

// The last argument names the two runs Stdio and Http, where the default would be an index.
INSTANTIATE_TEST_SUITE_P(Transports, McpSession, testing::Values(Kind::Stdio, Kind::Http),
                         [](const auto& param_info) { return param_info.param == Kind::Stdio ? "Stdio" : "Http"; });

TEST(McpSessionStdio, AServerThatExitsEndsTheSessionWithItsStatus) {
  auto session = connect(Kind::Stdio, {}, "exit");
  ASSERT_TRUE(session->client->mcp_initialize());
  // The process ends without answering, so the pending call has to be finished with the closing
  // reason instead of waiting out its 20 seconds.
  auto ended = session->client->mcp_call_tool("exit", {{"code", 4}}, 20s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().display(), "the connection ended: the server process exited with code 4");
  EXPECT_EQ(session->client->closed_reason(), "the server process exited with code 4");
}

}  // namespace
}  // namespace zolt::tools
