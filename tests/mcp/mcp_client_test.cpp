// The client session over a transport that a test scripts: what it sends, how it reads answers,
// requests and notifications of the server, time-outs and the end of the connection.
#include "tools/mcp/mcp_client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "mcp/mcp_fixture.h"

namespace zolt::tools {
namespace {

using namespace std::chrono_literals;

// Records what the client sends; `answer` (when set) answers a request at once, on the sending thread,
// through the client's own callback, as a transport's reader would.
class ScriptedTransport : public McpTransport {
 public:
  std::function<std::vector<Json>(const Json&)> answer;
  TransportCallback deliver;

  // The message is recorded before the scripted answer runs, and the answer is delivered before
  // send returns. The client must therefore have its pending entry in place before it sends, and
  // must not hold a lock that its own callback needs.
  Result<void> send(const Json& message) override {
    {
      // The lock covers just the recording. A delivered reply can make the client send again on
      // this same thread, and std::mutex cannot be locked twice by one thread.
      std::lock_guard lock(m_mutex);
      // A refused message returns before it is recorded, so it does not show up in sent().
      if (m_refuse) return std::unexpected(AppError::conflict("The server is stopped."));
      m_sent.push_back(message);
    }
    if (answer && deliver) {
      for (auto& reply : answer(message)) deliver(TransportMessage{reply});
    }
    return {};
  }
  void set_protocol_version(std::string version) override {
    std::lock_guard lock(m_mutex);
    m_version = std::move(version);
  }
  void close() override {}
  std::optional<std::uint32_t> pid() const override { return std::nullopt; }

  std::vector<Json> sent() const {
    // Returns a copy made under the lock, so a test can look at it while another thread is still
    // sending.
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  std::optional<std::string> version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
  }
  void refuse() {
    std::lock_guard lock(m_mutex);
    m_refuse = true;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Json> m_sent;
  // Stays empty until the client reports a version, which lets a test tell "not told" from any
  // text.
  std::optional<std::string> m_version;
  bool m_refuse = false;
};

// A client wired to a recorder and a scripted transport. The owner is declared before the client
// because the client's initializer takes the owner's callback; reordering these members would use
// an owner that is not yet constructed.
struct Session {
  test::ClientRecorder owner;
  std::shared_ptr<McpClient> client = McpClient::create(owner.callback());
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();

  Session() {
    // The callback is put in place before the client gets the transport, so a reply can be
    // delivered from the first send on.
    transport->deliver = client->transport_callback();
    client->install_transport(transport);
  }
  void deliver(TransportEvent event) { transport->deliver(std::move(event)); }
};

// The request must carry an id: reading an absent key through a const Json is not allowed. Scripts
// that may see a notification therefore have to filter it out before they call this.
Json result_for(const Json& request, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", std::move(result)}};
}

// A null protocol leaves the member out altogether, while any other value, even a number, goes in
// as it is. That gives the refusal test both a missing and a wrongly typed version.
Json init_result(Json protocol) {
  Json result = {{"capabilities", {{"tools", {{"listChanged", true}}}}},
                 {"serverInfo", {{"name", "files"}, {"version", "2.0"}}}};
  if (!protocol.is_null()) result["protocolVersion"] = protocol;
  return result;
}

// The client offers 2025-06-18, the server settles on 2025-03-26, and the client accepts the older
// version and hands it to the transport.
TEST(McpClient, HandshakeSendsInitializeThenInitializedAndKeepsWhatTheServerSaid) {
  Session session;
  session.transport->answer = [](const Json& message) -> std::vector<Json> {
    // The notification that ends the handshake has no id and gets no answer.
    if (message["method"] != "initialize") return {};
    Json result = init_result("2025-03-26");
    // 4100 characters go in and 4000 are expected back, so the size check below proves that long
    // instructions are cut rather than refused.
    result["instructions"] = std::string(4100, 'i');
    return {result_for(message, result)};
  };
  auto info = session.client->mcp_initialize();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->name, "files");
  EXPECT_EQ(info->version, "2.0");
  // The scripted serverInfo has no title, which must read as absent and not as an empty string.
  EXPECT_EQ(info->title, std::nullopt);
  EXPECT_EQ(info->protocol_version, "2025-03-26");
  EXPECT_EQ(info->instructions->size(), 4000u);
  EXPECT_TRUE(info->has_tools);
  EXPECT_TRUE(info->tools_list_changed);
  EXPECT_EQ(session.client->server_info(), *info);
  EXPECT_EQ(session.transport->version(), "2025-03-26");

  const auto sent = session.transport->sent();
  ASSERT_EQ(sent.size(), 2u);
  // The whole text is compared, which pins the key order as well: written messages have their keys
  // sorted, at the top and in nested objects.
  EXPECT_EQ(*write_message(sent[0]),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"ZOLTMIRVA","title":"ZOLTMIRVA","version":"0.17.2"},"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(*write_message(sent[1]), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

// A version outside the three spoken ones must end the handshake with a protocol error that names
// what the server offered.
TEST(McpClient, RefusesProtocolVersionsItDoesNotSpeak) {
  struct Case {
    Json offered;
    std::string named;
  };
  // An unknown version is quoted back as it came. A missing one (null here), an empty one and the
  // number 42 share the text "(no version)".
  const std::vector<Case> cases = {{"2025-11-25", "2025-11-25"}, {nullptr, "(no version)"}, {"", "(no version)"},
                                   {42, "(no version)"}};
  for (const auto& c : cases) {
    Session session;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      return {result_for(message, init_result(c.offered))};
    };
    auto info = session.client->mcp_initialize();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().kind, McpError::Kind::Protocol);
    EXPECT_EQ(info.error().display(), "The server speaks MCP " + c.named +
                                          " ; ZOLTMIRVA speaks 2025-06-18, 2025-03-26, 2024-11-05.");
    EXPECT_EQ(session.transport->sent().size(), 1u) << "no initialized notification after a refusal";
  }
}

// Any error member makes the request fail, whatever its shape. A code that is not a number becomes
// -32603 and a missing message becomes "unknown error", each replaced on its own: code "12" with
// "text code" keeps the message, while code 5 without a message keeps the code.
TEST(McpClient, ReadsErrorAnswersWithDefaultsForMissingParts) {
  struct Case {
    Json answer;  // the members besides jsonrpc and id
    // Empty when the request should succeed; the answer is then compared with `result` instead.
    std::optional<McpError> error;
    Json result;
  };
  // Two rows fix less obvious rules: an answer with both error and result counts as an error, and
  // one with neither counts as a success with a null result.
  const std::vector<Case> cases = {
      {{{"error", {{"code", -32000}, {"message", "broken"}}}}, McpError::rpc(-32000, "broken"), nullptr},
      {{{"error", {{"code", "12"}, {"message", "text code"}}}}, McpError::rpc(-32603, "text code"), nullptr},
      {{{"error", {{"code", 5}}}}, McpError::rpc(5, "unknown error"), nullptr},
      {{{"error", "plain"}}, McpError::rpc(-32603, "unknown error"), nullptr},
      {{{"error", {{"code", 1}, {"message", "wins"}}}, {"result", 3}}, McpError::rpc(1, "wins"), nullptr},
      {Json::object(), std::nullopt, nullptr},
      {{{"result", {{"ok", true}}}}, std::nullopt, {{"ok", true}}},
  };
  for (const auto& c : cases) {
    Session session;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      Json reply = c.answer;
      reply["jsonrpc"] = "2.0";
      // The id is copied from the request, since an answer with another id would leave the request
      // waiting until its 5 s are over.
      reply["id"] = message["id"];
      return {reply};
    };
    auto answer = session.client->mcp_request("x", Json::object(), 5s);
    if (c.error) {
      ASSERT_FALSE(answer) << c.answer.dump();
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << c.answer.dump();
      EXPECT_EQ(*answer, c.result);
    }
  }
  EXPECT_EQ(McpError::rpc(-32000, "broken").display(), "broken (error -32000)");
}

TEST(McpClient, ATimedOutRequestIsCancelledAndItsLateAnswerIgnored) {
  Session session;
  // An answer whose id is a string never matches, even when its text is the pending id.
  session.transport->answer = [](const Json& message) -> std::vector<Json> {
    // The cancellation that follows the time-out has no id, so there is nothing to build an answer
    // from.
    if (!message.contains("id")) return {};
    return {Json{{"jsonrpc", "2.0"}, {"id", std::to_string(message["id"].get<int>())}, {"result", 1}}};
  };
  // The limit is short to keep the test quick. The error text gives whole seconds, so 200 ms reads
  // as "0 s".
  auto answer = session.client->mcp_request("slow", Json::object(), 200ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, McpError::Kind::TimedOut);
  EXPECT_EQ(answer.error().display(), "no answer within 0 s");
  const auto sent = session.transport->sent();
  // The request itself and then the cancellation, whose requestId is the number 1 that the request
  // was sent with.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(*write_message(sent[1]),
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"timed out in ZOLTMIRVA","requestId":1}})");
  // The late answer with the right id finds nothing waiting and changes nothing.
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"id", 1}, {"result", 2}}});
  session.transport->answer = [](const Json& message) -> std::vector<Json> { return {result_for(message, "fresh")}; };
  auto next = session.client->mcp_request("next", Json::object(), 5s);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "fresh");
  // The second request has id 2: the cancellation used up no id, and id 1 is not given out again,
  // so a late answer to the first request cannot be taken for this one.
  EXPECT_EQ(session.transport->sent().back()["id"], 2);
}

// Requests of the server are answered within the delivery itself, so sent() can be read straight
// afterwards without waiting.
TEST(McpClient, AnswersTheServersRequests) {
  Session session;
  // This id is text and the next one is a number; both must come back with the type they had.
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"id", "p1"}, {"method", "ping"}}});
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "sampling/createMessage"}, {"params", Json::object()}}});
  // A null id makes it a notification, which is not answered.
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "ping"}}});
  const auto sent = session.transport->sent();
  // Three messages came in and two answers went out. A method the client does not know gets
  // -32601, the JSON-RPC code for "method not found", rather than silence.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(*write_message(sent[0]), R"({"id":"p1","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(*write_message(sent[1]),
            R"({"error":{"code":-32601,"message":"ZOLTMIRVA does not support sampling/createMessage"},"id":9,"jsonrpc":"2.0"})");
}

TEST(McpClient, TurnsNotificationsIntoOwnerEvents) {
  Session session;
  // Text data is shown as it is, and other data as JSON with its keys in the order received, so
  // "b" stays before "a". A missing level reads as info, and missing data leaves the text after
  // the level empty.
  const std::vector<std::pair<Json, std::string>> logs = {
      {{{"level", "warning"}, {"data", "disk low"}}, "[warning] disk low"},
      {{{"data", "no level"}}, "[info] no level"},
      {{{"level", "error"}, {"data", {{"b", 1}, {"a", [] { return Json::array({1, "x"}); }()}}}}, R"([error] {"b":1,"a":[1,"x"]})"},
      {nullptr, "[info] "},
  };
  for (const auto& [params, line] : logs) {
    Json message = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}};
    // The null row stands for a notification that has no params member at all, not for one with
    // null params.
    if (!params.is_null()) message["params"] = params;
    session.deliver(TransportMessage{message});
  }
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}}});
  // Progress notifications produce no owner event. That is why the total below is six: four log
  // lines, one tools change and one transport log.
  session.deliver(TransportMessage{{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}});
  // A line from the transport itself is passed on without a level in front.
  session.deliver(TransportLog{"from stderr"});
  const auto events = session.owner.events();
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < logs.size(); ++i) EXPECT_EQ(std::get<ClientLog>(events[i]).line, logs[i].second);
  EXPECT_TRUE(std::holds_alternative<ClientToolsChanged>(events[4]));
  EXPECT_EQ(std::get<ClientLog>(events[5]).line, "from stderr");
}

// The first close wakes the waiting request with its reason. The second one neither replaces that
// reason nor reports another event.
TEST(McpClient, TheFirstCloseEndsEveryWaiterAndLaterRequestsTakeNoId) {
  Session session;
  std::optional<McpResult<Json>> waited;
  // No answer is scripted, so this request blocks and needs a thread of its own. The loop below
  // waits until the message has been sent; a close delivered earlier would make the request fail
  // without sending, and the count of one further down would not hold.
  std::thread waiter([&] { waited = session.client->mcp_request("long", Json::object(), 60s); });
  while (session.transport->sent().empty()) std::this_thread::sleep_for(5ms);
  session.deliver(TransportClosed{"the server process exited with code 1"});
  session.deliver(TransportClosed{"stopped"});
  // The other thread writes `waited`, so it may be read only after the join.
  waiter.join();
  ASSERT_FALSE(*waited);
  EXPECT_EQ(waited->error().display(), "the connection ended: the server process exited with code 1");
  EXPECT_EQ(session.client->closed_reason(), "the server process exited with code 1");

  // After the close a request fails at once with the stored reason, without using up its 60 s and
  // without reaching the transport: the count of sent messages stays at one.
  auto after = session.client->mcp_request("after", Json::object(), 60s);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), McpError::connection_ended("the server process exited with code 1"));
  EXPECT_EQ(session.transport->sent().size(), 1u);
  const auto events = session.owner.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ClientClosed>(events[0]).reason, "the server process exited with code 1");
}

// A request that cannot be sent ends with the transport's own error text behind "the connection
// ended: ", not with a time-out after 5 s.
TEST(McpClient, ASendFailureEndsTheRequestWithTheTransportsText) {
  Session session;
  session.transport->refuse();
  auto answer = session.client->mcp_request("x", Json::object(), 5s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "the connection ended: The server is stopped.");
  session.client->mcp_notify("notifications/initialized");  // dropped without a fuss
}

// A failed exchange is reported under the id of the request it belongs to. That request then ends
// with the HTTP error's own text, without the "the connection ended" prefix.
TEST(McpClient, ATransportFailureReachesOnlyItsOwnRequest) {
  Session session;
  session.transport->answer = [&](const Json& message) -> std::vector<Json> {
    // The failure arrives while send is still running, so the request must already be registered
    // under this id.
    session.deliver(TransportRequestFailed{HttpError::refused("no entry"), message["id"]});
    return {};
  };
  auto answer = session.client->mcp_request("x", Json::object(), 5s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), McpError::transport_failed(HttpError::refused("no entry")));
  EXPECT_EQ(answer.error().display(), "no entry");
  EXPECT_EQ(McpError::transport_failed(HttpError::session_ended()).display(), "the server ended the session");
}

// The name is a Json and not a string, so that a test can list a tool with a wrongly typed name
// such as 7.
Json tool(Json name) { return {{"name", std::move(name)}, {"inputSchema", {{"type", "object"}}}}; }

// Bad entries are left out one by one and do not make the listing fail.
TEST(McpClient, ListsToolsAcrossPagesAndSkipsBadOnes) {
  Session session;
  // Of the ten entries on the first page four survive: "a", "spaced" once trimmed, the name of 128
  // characters and the second "a", as duplicates are kept. The empty name, the one of 129, those
  // with a tab or U+0085 (a control character, the bytes C2 85), the number and the plain string
  // are dropped. The second page ends the listing with an empty nextCursor.
  std::vector<Json> pages = {
      {{"tools", {tool("a"), tool(" spaced "), tool(""), tool(std::string(129, 'n')), tool(std::string(128, 'm')),
                  tool("tab\there"), tool("next\xC2\x85line"), tool(7), "not an object", tool("a")}},
       {"nextCursor", "p2"}},
      {{"tools", Json::array({{{"name", "last"},
                               {"title", std::string(250, 't')},
                               {"description", "d"},
                               {"inputSchema", "a string"},
                               {"outputSchema", {{"type", "object"}}},
                               {"annotations", {{"readOnlyHint", true}, {"title", "Last"}, {"other", 1}}}}})},
       {"nextCursor", ""}},
  };
  session.transport->answer = [&](const Json& message) -> std::vector<Json> {
    // The first request has no cursor and the second one must repeat "p2". Had the client followed
    // the empty cursor of the last page, a third request would fail the check below.
    const bool second = message["params"].contains("cursor");
    if (second) {
      EXPECT_EQ(message["params"]["cursor"], "p2");
    }
    return {result_for(message, pages[second ? 1 : 0])};
  };
  auto tools = session.client->mcp_list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "spaced", std::string(128, 'm'), "a", "last"}));
  const McpTool& last = tools->back();
  // The title of 250 characters is cut to 200. An unusable inputSchema does not cost the tool its
  // place either: it is replaced by a schema that just says "object".
  EXPECT_EQ(last.title->size(), 200u);
  EXPECT_EQ(last.input_schema, Json({{"type", "object"}}));
  EXPECT_EQ(last.output_schema, Json({{"type", "object"}}));
  // The unknown member "other" is gone, and title comes first although the server sent it second.
  EXPECT_EQ(annotations_json(last.annotations).dump(), R"({"title":"Last","readOnlyHint":true})");
  EXPECT_EQ(annotations_json(tools->front().annotations), Json::object());
}

TEST(McpClient, ReadsAnnotationsByNameOrPositionAndDropsThemWhenAnyFieldIsWrong) {
  // One field of the wrong type drops the whole set, so the good title "T" is lost along with the
  // text "true". An array is read by position as title, readOnlyHint, destructiveHint and so on;
  // three values are enough, but six are more than there are fields and void the set. The last row
  // shows that output follows a fixed order, not the server's.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"readOnlyHint", "true"}, {"title", "T"}}, "{}"},
      {Json::array({"T", false, true}), R"({"title":"T","readOnlyHint":false,"destructiveHint":true})"},
      {Json::array({"T", false, true, true, true, true}), "{}"},
      {"text", "{}"},
      {{{"openWorldHint", false}, {"idempotentHint", true}}, R"({"idempotentHint":true,"openWorldHint":false})"},
  };
  for (const auto& [annotations, expected] : cases) {
    Session session;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      Json listed = tool("t");
      listed["annotations"] = annotations;
      return {result_for(message, {{"tools", {listed}}})};
    };
    auto tools = session.client->mcp_list_tools();
    ASSERT_TRUE(tools);
    // Whatever happens to the annotations, the tool itself must still be listed; at(0) would throw
    // otherwise.
    EXPECT_EQ(annotations_json(tools->at(0).annotations).dump(), expected) << annotations.dump();
  }
}

// Three ways a listing ends early: enough tools is a success with a shortened list, while too many
// pages or a missing list is an error.
TEST(McpClient, StopsListingAtLimits) {
  {
    Session session;
    int requests = 0;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      ++requests;
      Json tools = Json::array();
      // Names carry the page and the index. With 600 tools a page, the limit of 1000 takes all of
      // page 1 and 400 of page 2, so the last one is t2_399 and the further cursor is not
      // followed.
      for (int i = 0; i < 600; ++i) tools.push_back(tool("t" + std::to_string(requests) + "_" + std::to_string(i)));
      return {result_for(message, {{"tools", tools}, {"nextCursor", "more"}})};
    };
    auto tools = session.client->mcp_list_tools();
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->size(), 1000u);
    EXPECT_EQ(tools->back().name, "t2_399");
    EXPECT_EQ(requests, 2);
  }
  {
    Session session;
    int requests = 0;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      ++requests;
      // The cursor repeats for ever and each page adds one tool, so the limit of 1000 is far off
      // and the page limit stops the loop: after 100 requests the call fails and the tools read so
      // far are not returned.
      return {result_for(message, {{"tools", {tool("same")}}, {"nextCursor", "same"}})};
    };
    auto tools = session.client->mcp_list_tools();
    ASSERT_FALSE(tools);
    EXPECT_EQ(tools.error().display(), "tools/list returned more than 100 pages");
    EXPECT_EQ(requests, 100);
  }
  {
    Session session;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      return {result_for(message, {{"tools", "none"}})};
    };
    auto tools = session.client->mcp_list_tools();
    ASSERT_FALSE(tools);
    EXPECT_EQ(tools.error().display(), "tools/list answered without a tools list");
  }
}

// Malformed results are read leniently: the call still succeeds and the unusable parts fall back
// to defaults.
TEST(McpClient, CallsAToolAndReadsItsResult) {
  struct Case {
    Json result;
    std::size_t content;
    bool structured;
    bool is_error;
  };
  // In the second row content is not a list and counts as empty, a null structuredContent counts
  // as absent, and the text "true" does not set is_error. A result that is no object at all gives
  // the same three defaults.
  const std::vector<Case> cases = {
      {{{"content", {{{"type", "text"}, {"text", "hi"}}}}, {"structuredContent", {{"a", 1}}}, {"isError", true}}, 1, true, true},
      {{{"content", "x"}, {"structuredContent", nullptr}, {"isError", "true"}}, 0, false, false},
      {"not an object", 0, false, false},
  };
  for (const auto& c : cases) {
    Session session;
    Json seen;
    session.transport->answer = [&](const Json& message) -> std::vector<Json> {
      seen = message;
      return {result_for(message, c.result)};
    };
    auto result = session.client->mcp_call_tool("echo", {{"z", 1}, {"a", 2}}, 5s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content.size(), c.content);
    EXPECT_EQ(result->structured_content.has_value(), c.structured);
    EXPECT_EQ(result->is_error, c.is_error);
    // The arguments went in as z, a and are written as a, z, because writing a message sorts its
    // keys.
    EXPECT_EQ(*write_message(seen["params"]), R"({"arguments":{"a":2,"z":1},"name":"echo"})");
  }
}

// The server's name is put in front of the error text, and a lost connection is classed as a
// conflict.
TEST(McpClient, DescribesAFailedStart) {
  EXPECT_EQ(describe_start_failure("Files", McpError::timed_out(30s)).text(), "Files: no answer within 30 s.");
  EXPECT_EQ(describe_start_failure("Files", McpError::protocol("bad")).text(), "Files: bad");
  EXPECT_EQ(describe_start_failure("Files", McpError::connection_ended("stopped")).kind(), ErrorKind::Conflict);
}

// The callback outlives the client it came from. The owner is still alive and would record the
// close, so an empty list proves that the callback neither keeps the client alive nor passes
// events on without it.
TEST(McpClient, EventsAfterTheClientIsGoneAreDropped) {
  test::ClientRecorder owner;
  TransportCallback callback;
  {
    auto client = McpClient::create(owner.callback());
    callback = client->transport_callback();
  }
  callback(TransportClosed{"late"});
  EXPECT_TRUE(owner.events().empty());
}

}  // namespace
}  // namespace zolt::tools
