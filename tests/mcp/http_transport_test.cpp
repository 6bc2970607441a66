// The HTTP transport against the fake server on a loopback port: answers as JSON and as event
// streams, the session id, the protocol header, failures and the DELETE at close.
#include "tools/mcp/http_transport.h"

#include <gtest/gtest.h>

#include <thread>

#include "mcp/mcp_fixture.h"

namespace zolt::tools {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;

// One fake server is started at first use and shared by most tests, which choose its behaviour
// through the query of the URL. A test sends through a transport, the answers reach its
// EventRecorder as events, and the requests are read back from the server. The server's request
// list is shared as well, so a test that reads it ends its query with a t value of its own.
// Sending does not wait for the answer, so has_events comes before any look at the events.
test::FakeHttpServer& server() {
  static test::FakeHttpServer instance;
  return instance;
}

// A failure is reported here and gives a null pointer. The tests declare the recorder before the
// transport, so the transport is destroyed first.
std::unique_ptr<HttpTransport> make(EventRecorder& recorder, const std::string& url,
                                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  auto transport = make_http_transport({.url = url, .headers = std::move(headers), .callback = recorder.callback()});
  EXPECT_TRUE(transport) << (transport ? "" : app_error_message(transport.error()));
  return transport ? std::move(*transport) : nullptr;
}

// Each call builds the same request, so one test can compare the body the server received with a
// newly built one.
Json initialize_request() {
  return test::rpc_request(1, "initialize", {{"protocolVersion", "2025-06-18"}});
}

// True as soon as at least count events are there. A test that needs an exact number has to check
// the size afterwards.
bool has_events(EventRecorder& recorder, std::size_t count) {
  return recorder.wait_until([&](const auto& events) { return events.size() >= count; });
}

// The requests the server saw for this query, in order.
std::vector<Json> seen(const std::string& query) {
  std::vector<Json> out;
  for (const auto& request : server().requests()) {
    if (request["url"].get<std::string>().ends_with(query)) out.push_back(request);
  }
  return out;
}

// The lookup minds the case, so the tests ask in lower case: "X-Api-Key" is sent and "x-api-key"
// is found. A missing header gives no value, which differs from an empty one.
std::optional<std::string> header_of(const Json& request, const std::string& name) {
  if (!request["headers"].contains(name)) return std::nullopt;
  return request["headers"][name].get<std::string>();
}

TEST(HttpTransport, KeepsTheSessionIdAndProtocolVersionAndEndsTheSessionAtClose) {
  const std::string query = "/mcp?session=sess-42&t=keep";
  EventRecorder recorder;
  auto transport = make(recorder, server().url(query), {{"X-Api-Key", "k1"}});
  ASSERT_TRUE(transport->send(initialize_request()));
  ASSERT_TRUE(has_events(recorder, 1));
  // The version is set after the first answer, so the first request goes out without the header
  // and the second one carries it.
  transport->set_protocol_version("2025-06-18");
  ASSERT_TRUE(transport->send(test::rpc_request(2, "tools/list")));
  ASSERT_TRUE(has_events(recorder, 2));
  ASSERT_EQ(recorder.messages().size(), 2u) << test::describe(recorder.events());
  EXPECT_EQ(recorder.messages()[1]["id"], 2);
  transport->close();
  EXPECT_EQ(recorder.closed_reason(), "stopped");
  // The DELETE goes out on a thread of its own.
  for (int i = 0; i < 200 && seen(query).size() < 3; ++i) std::this_thread::sleep_for(50ms);

  const auto requests = seen(query);
  // The three are initialize, tools/list and the DELETE. More than three would also fail here.
  ASSERT_EQ(requests.size(), 3u);
  // The session id comes with the answer to this request, so the request itself cannot carry it
  // yet.
  EXPECT_EQ(header_of(requests[0], "mcp-session-id"), std::nullopt);
  EXPECT_EQ(header_of(requests[0], "mcp-protocol-version"), std::nullopt);
  EXPECT_EQ(header_of(requests[0], "accept"), "application/json, text/event-stream");
  EXPECT_EQ(header_of(requests[0], "content-type"), "application/json");
  EXPECT_EQ(header_of(requests[0], "user-agent"), "ZOLTMIRVA/0.17.2");
  EXPECT_EQ(header_of(requests[0], "x-api-key"), "k1");
  EXPECT_EQ(requests[0]["body"], write_message(initialize_request()).value());
  EXPECT_EQ(header_of(requests[1], "mcp-session-id"), "sess-42");
  EXPECT_EQ(header_of(requests[1], "mcp-protocol-version"), "2025-06-18");
  EXPECT_EQ(requests[2]["method"], "DELETE");
  // The DELETE needs the session id to name what it ends, and the configured headers because the
  // server may ask for them here too.
  EXPECT_EQ(header_of(requests[2], "mcp-session-id"), "sess-42");
  EXPECT_EQ(header_of(requests[2], "x-api-key"), "k1");
}

TEST(HttpTransport, IgnoresSessionIdsThatAreTooLongOrNotVisibleText) {
  // The first id has 1025 characters. The second reads "a b" once %20 is decoded, and a space is
  // not a visible character.
  for (const std::string& id : {std::string(1025, 's'), std::string("a%20b")}) {
    const std::string query = "/mcp?session=" + id + "&t=bad-id";
    EventRecorder recorder;
    auto transport = make(recorder, server().url(query));
    ASSERT_TRUE(transport->send(initialize_request()));
    ASSERT_TRUE(has_events(recorder, 1));
    ASSERT_TRUE(transport->send(test::rpc_request(2, "tools/list")));
    ASSERT_TRUE(has_events(recorder, 2));
    // Without the id the server no longer knows the client: a 404 to a request that carried no session.
    const auto events = recorder.events();
    const auto* failed = std::get_if<TransportRequestFailed>(&events[1]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, HttpError::failed("The server answered 404: no such session"));
    transport->close();
    EXPECT_EQ(recorder.closed_count(), 1);
  }
  // No session at all: no DELETE at close.
  const std::string query = "/mcp?t=no-session";
  EventRecorder recorder;
  auto transport = make(recorder, server().url(query));
  ASSERT_TRUE(transport->send(initialize_request()));
  ASSERT_TRUE(has_events(recorder, 1));
  transport->close();
  // The DELETE would leave on another thread, so its absence means something only after a pause.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen(query).size(), 1u);
}

TEST(HttpTransport, ReadsAnswersByTheirMediaType) {
  struct Case {
    std::string query;
    std::vector<std::string> ids_or_errors;  // what arrives: a message's id, or a failure text
  };
  // The media type is compared without regard to case, and what follows the semicolon is dropped.
  // A space before the semicolon stays part of the type, so that answer is read as JSON and fails.
  // Without a type the body is taken as JSON, and an array delivers each of its elements as a
  // separate message.
  const std::vector<Case> cases = {
      {"/mcp?answer=sse&t=1", {"7"}},
      {"/mcp?answer=sse&split=1&t=2", {"7"}},
      {"/mcp?answer=sse&content-type=Text/Event-Stream;%20charset=utf-8&t=3", {"7"}},
      {"/mcp?answer=sse&content-type=text/event-stream%20;x&t=4",
       {"The server's answer is not JSON (text/event-stream ): "}},
      {"/mcp?content-type=none&t=5", {"7"}},
      {"/mcp?answer=array&t=6", {"7", "notification"}},
      {"/mcp?notjson=1&t=7", {"The server's answer is not JSON (application/json): "}},
      {"/mcp?empty=1&t=8", {"The server answered a request with an empty body."}},
      {"/mcp?status=401&auth=Bearer%20realm=%22x%22&t=9",
       {"The server refused the request (401) (Bearer realm=\"x\"). Add the header it needs (for example "
        "Authorization) to this server's configuration."}},
      {"/mcp?status=403&t=10",
       {"The server refused the request (403). Add the header it needs (for example Authorization) to this "
        "server's configuration."}},
      {"/mcp?status=404&body=%20gone%20&t=11", {"The server answered 404: gone"}},
      {"/mcp?status=500&t=12", {"The server answered 500"}},
  };
  for (const auto& c : cases) {
    EventRecorder recorder;
    auto transport = make(recorder, server().url(c.query));
    ASSERT_TRUE(transport->send(test::rpc_request(7, "ping")));
    // This returns once enough events are there; the pause and the exact count after it catch an
    // event too many.
    ASSERT_TRUE(has_events(recorder, c.ids_or_errors.size())) << c.query;
    std::this_thread::sleep_for(100ms);  // nothing more may come
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), c.ids_or_errors.size()) << c.query;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::string& want = c.ids_or_errors[i];
      if (auto* message = std::get_if<TransportMessage>(&events[i])) {
        // The expected "7" is the id written as JSON text; a message without an id is recorded as
        // "notification".
        const std::string got = message->message.contains("id") ? message->message["id"].dump() : "notification";
        EXPECT_EQ(got, want) << c.query;
      } else if (auto* failed = std::get_if<TransportRequestFailed>(&events[i])) {
        EXPECT_EQ(failed->id, 7);
        // Only the start is compared, because a text such as "is not JSON (...): " goes on with
        // more detail.
        EXPECT_TRUE(failed->error.text.starts_with(want)) << c.query << ": " << failed->error.text;
        // The Refused kind must go with exactly the texts for 401 and 403; the other failures must
        // have another kind.
        EXPECT_EQ(failed->error.kind == HttpError::Kind::Refused, want.starts_with("The server refused")) << c.query;
      } else {
        ADD_FAILURE() << c.query << ": unexpected event";
      }
    }
  }
}

TEST(HttpTransport, ReportsFailuresOfNotificationsAsLogLines) {
  EventRecorder recorder;
  auto transport = make(recorder, server().url("/mcp?status=500&body=down&t=notify"));
  // This message has no id, so there is no request to report as failed, and the failure appears as
  // a log line instead.
  ASSERT_TRUE(transport->send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  ASSERT_TRUE(has_events(recorder, 1));
  EXPECT_EQ(recorder.logs(), std::vector<std::string>{"[zolt] The server answered 500: down"});

  // An empty answer to a notification is no failure at all.
  EventRecorder quiet;
  auto second = make(quiet, server().url("/mcp?empty=1&t=notify-empty"));
  ASSERT_TRUE(second->send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  // In the table above an empty body is an error for a request. Here half a second without events
  // shows that it is none for a notification.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(quiet.events().empty());
}

TEST(HttpTransport, AnAcceptedAnswerDeliversNothing) {
  EventRecorder recorder;
  auto transport = make(recorder, server().url("/mcp?answer=202&t=accepted"));
  ASSERT_TRUE(transport->send(test::rpc_request(3, "ping")));
  // Waits up to two seconds for the request to reach the server. Without this, an empty event list
  // could just mean that nothing had been sent yet.
  for (int i = 0; i < 100 && seen("/mcp?answer=202&t=accepted").empty(); ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(recorder.events().empty());
}

TEST(HttpTransport, ASessionTheServerForgotEndsTheConnection) {
  const std::string query = "/mcp?session=s1&expire=1&t=expire";
  EventRecorder recorder;
  auto transport = make(recorder, server().url(query));
  ASSERT_TRUE(transport->send(initialize_request()));
  ASSERT_TRUE(has_events(recorder, 1));
  ASSERT_TRUE(transport->send(test::rpc_request(2, "ping")));
  ASSERT_TRUE(has_events(recorder, 2));
  ASSERT_TRUE(transport->send(test::rpc_request(3, "ping")));
  // The third request brings two events: its own failure, then the end of the connection. With the
  // two earlier answers that makes four, and the failure has to come first so that the caller of
  // request 3 gets its reply.
  ASSERT_TRUE(has_events(recorder, 4));
  const auto events = recorder.events();
  const auto* failed = std::get_if<TransportRequestFailed>(&events[2]);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, HttpError::session_ended());
  EXPECT_EQ(failed->id, 3);
  EXPECT_EQ(std::get<TransportClosed>(events[3]).reason, "the server ended the session (404)");

  // A 404 to initialize is a plain failure, never a session end.
  EventRecorder other;
  auto fresh = make(other, server().url("/mcp?status=404&t=init404"));
  ASSERT_TRUE(fresh->send(initialize_request()));
  ASSERT_TRUE(has_events(other, 1));
  EXPECT_EQ(std::get<TransportRequestFailed>(other.events()[0]).error, HttpError::failed("The server answered 404"));
}

// A server that restarted: its answer to the old session id (400 naming the session, or no server
// at all on the port) ends the connection just as a 404 does; a 400 about something else does not.
TEST(HttpTransport, ARestartedServerEndsTheSession) {
  // One way in which a server loses its sessions. If closed is empty, the reason contains text
  // that varies, and only its start is checked.
  struct Case {
    std::string name;
    std::string options;
    bool restart_elsewhere;  // the server process is gone, nothing listens on its port
    HttpError error;
    std::optional<std::string> closed;
  };
  const std::vector<Case> cases = {
      {"stale400", "&stale=400", false, HttpError::session_ended(), "the server ended the session (400)"},
      {"gone", "", true, HttpError::unreachable(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a server of its own, since it is shut down or loses its sessions, which would
    // disturb the tests that share the other one.
    auto own = std::make_unique<test::FakeHttpServer>();
    const std::string query = "/mcp?session=r1&t=" + c.name + c.options;
    EventRecorder recorder;
    auto transport = make(recorder, own->url(query));
    ASSERT_TRUE(transport->send(initialize_request()));
    ASSERT_TRUE(has_events(recorder, 1));
    if (c.restart_elsewhere) {
      // Destroying the server leaves nothing listening on the port, so the next request fails to
      // connect instead of getting a status.
      own.reset();
    } else {
      own->forget_sessions();
    }
    ASSERT_TRUE(transport->send(test::rpc_request(2, "ping")));
    // The three events are the answer to initialize, the failure of the ping and the end of the
    // connection.
    ASSERT_TRUE(has_events(recorder, 3)) << test::describe(recorder.events());
    const auto events = recorder.events();
    const auto* failed = std::get_if<TransportRequestFailed>(&events[1]);
    ASSERT_TRUE(failed) << test::describe(events);
    // Only the kind is compared: the text of an unreachable error depends on how the connection
    // failed, and the empty one in the table just fills the field.
    EXPECT_EQ(failed->error.kind, c.error.kind);
    EXPECT_TRUE(failed->error.session_lost());
    const auto* closed = std::get_if<TransportClosed>(&events[2]);
    ASSERT_TRUE(closed);
    if (c.closed) {
      EXPECT_EQ(closed->reason, *c.closed);
    } else {
      EXPECT_TRUE(closed->reason.starts_with("the server went away (")) << closed->reason;
      EXPECT_TRUE(failed->error.display().starts_with("Could not reach the server: ")) << failed->error.display();
    }
  }

  // Without a session, a 400 that names a session is the server's plain answer.
  EventRecorder plain;
  auto fresh = make(plain, server().url("/mcp?status=400&body=no%20session&t=plain400"));
  ASSERT_TRUE(fresh->send(test::rpc_request(4, "ping")));
  ASSERT_TRUE(has_events(plain, 1));
  EXPECT_EQ(std::get<TransportRequestFailed>(plain.events()[0]).error,
            HttpError::failed("The server answered 400: no session"));
}

TEST(HttpTransport, ReportsAServerThatCannotBeReached) {
  EventRecorder recorder;
  // Port 1 on loopback: nothing listens there.
  auto transport = make(recorder, "http://127.0.0.1:1/mcp");
  ASSERT_TRUE(transport->send(test::rpc_request(5, "ping")));
  ASSERT_TRUE(has_events(recorder, 1));
  const auto events = recorder.events();
  const auto* failed = std::get_if<TransportRequestFailed>(&events[0]);
  ASSERT_TRUE(failed);
  // What follows the colon is left open, as it depends on the failed connection.
  EXPECT_TRUE(failed->error.text.starts_with("Could not reach the server: ")) << failed->error.text;
}

TEST(HttpTransport, RefusesToSendAfterClose) {
  EventRecorder recorder;
  auto transport = make(recorder, server().url("/mcp?t=closed"));
  transport->close();
  // A second close is allowed and must not report the end again, which the count of 1 below
  // confirms.
  transport->close();
  auto refused = transport->send(test::rpc_request(1, "ping"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::conflict("The server is stopped."));
  EXPECT_EQ(recorder.closed_count(), 1);
  // A server reached over HTTP is not a child process of this program, so there is no process id
  // to give.
  EXPECT_EQ(transport->pid(), std::nullopt);
}

TEST(HttpTransport, SendsStoredHeadersOnlyWhereNobodyElseCanReadThem) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool accepted;
  };
  // Headers may hold keys, so over plain http they are accepted for loopback hosts alone; without
  // headers any http host will do. The host 127.example.com begins like a loopback address but is
  // an ordinary name. A line break in a value would start a second header, a space cannot stand in
  // a header name, and ftp is refused even without headers.
  const std::vector<Case> cases = {
      {"http://example.com/mcp", {{"Authorization", "Bearer x"}}, false},
      {"http://example.com/mcp", {}, true},
      {"https://example.com/mcp", {{"Authorization", "Bearer x"}}, true},
      {"http://127.0.0.1:9/mcp", {{"Authorization", "Bearer x"}}, true},
      {"http://localhost:9/mcp", {{"Authorization", "Bearer x"}}, true},
      {"http://[::1]:9/mcp", {{"Authorization", "Bearer x"}}, true},
      {"http://127.example.com/mcp", {{"Authorization", "Bearer x"}}, false},
      {"https://example.com/mcp", {{"Authorization", "Bearer x\r\nX-Injected: 1"}}, false},
      {"https://example.com/mcp", {{"Bad Name", "x"}}, false},
      {"ftp://example.com/mcp", {}, false},
  };
  for (const auto& c : cases) {
    EventRecorder recorder;
    // The transport is built but nothing is sent, so the refusal has to come from the
    // configuration itself and not from a failed connection.
    auto transport = make_http_transport({.url = c.url, .headers = c.headers, .callback = recorder.callback()});
    EXPECT_EQ(transport.has_value(), c.accepted) << c.url;
    if (!transport) {
      EXPECT_EQ(transport.error().kind(), ErrorKind::InvalidInput);
    }
  }
}

TEST(HttpTransport, KeepsTheHandshakeInTheOrderItWasSent) {
  // The server takes its time over initialize; what is sent meanwhile must still arrive after it.
  const std::string query = "/mcp?init-delay=400&t=order";
  EventRecorder recorder;
  auto transport = make(recorder, server().url(query));
  // If each message went out as soon as it was sent, the three behind this one could be handled
  // during the 400 ms that initialize takes.
  ASSERT_TRUE(transport->send(initialize_request()));
  ASSERT_TRUE(transport->send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  ASSERT_TRUE(transport->send(test::rpc_request(2, "tools/list")));
  ASSERT_TRUE(transport->send(test::rpc_request(3, "ping")));
  // Four messages are sent but three answers are awaited, because the notification gets none.
  ASSERT_TRUE(has_events(recorder, 3));
  std::vector<std::string> order;
  // The order is taken from the requests as the server received them, since the order of the
  // answers would not show where the notification came.
  for (const auto& request : seen(query)) order.push_back(Json::parse(request["body"].get<std::string>())["method"]);
  EXPECT_EQ(order, (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list", "ping"}));
}

}  // namespace
}  // namespace zolt::tools
