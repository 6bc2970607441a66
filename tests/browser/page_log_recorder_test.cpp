// The page log's recorder: what becomes a line, what reaches the interface, the rate limit, requests in
// flight and new documents.
#include "browser/page_log_recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/page_log_lines.h"
#include "browser/page_log_store.h"

namespace zolt::browser {
namespace {

using std::chrono::milliseconds;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { store.open_pane("p"); }

  std::optional<PreviewEventRecord> record(
      std::string_view method, const Json& params,
      PageClock::time_point at = PageClock::time_point(std::chrono::seconds(100))) {
    return record_page_network(store, "p", method, params, at);
  }

  std::vector<std::string> texts(const std::string& pane = "p") {
    std::vector<std::string> out;
    const auto stored = store.lines_after(pane, 0);
    for (const auto& line : *stored) out.push_back(line.text);
    return out;
  }

  static Json console(std::string type, Json args, Json frames = Json::array()) {
    return Json{{"type", type}, {"args", args}, {"stackTrace", {{"callFrames", frames}}}};
  }

  static Json request(std::string id, std::string url, std::string type = "Other", std::string frame = "sub") {
    return Json{{"requestId", id},    {"request", {{"url", url}, {"method", "POST"}}},
                {"type", type},       {"frameId", frame},
                {"wallTime", 1000.0}, {"timestamp", 5.0}};
  }

  PageLogStore store;
};

TEST_F(RecorderTest, ConsoleLinesByTypeAndArguments) {
  struct Case {
    Json params;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {console("error", Json::array({{{"type", "string"}, {"value", "a"}},
                                     {{"type", "number"}, {"value", 42}},
                                     {{"type", "object"}, {"value", {{"b", true}}}}})),
       "console error: a 42 {\"b\":true}"},
      {console("warning", Json::array({{{"type", "object"}, {"value", nullptr}, {"description", "D"}}})),
       "console warning: D"},
      {console("assert", Json::array({{{"type", "string"}, {"value", "Assertion failed:"}}})),
       "console assert: Assertion failed:"},
      {console("error", Json::array(), Json::array({{{"url", "https://x.test/a.js"}, {"lineNumber", 0}}})),
       "console error:  (at https://x.test/a.js:1:1)"},
      {console("error", Json::array(), Json::array({{{"lineNumber", 3}}})), "console error: "},
      {console("error", Json::array(), Json::array({{{"url", "https://x.test/a.js"}}})),
       "console error:  (at https://x.test/a.js)"},
      {console("log", Json::array({{{"value", "x"}}})), std::nullopt},
      {console("info", Json::array({{{"value", "x"}}})), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::size_t before = texts().size();
    const auto event = record("Runtime.consoleAPICalled", c.params);
    if (!c.line) {
      EXPECT_FALSE(event) << c.params.dump();
      EXPECT_EQ(texts().size(), before);
      continue;
    }
    ASSERT_TRUE(event) << c.params.dump();
    EXPECT_EQ(event->method, "Runtime.consoleAPICalled");
    EXPECT_EQ(event->pane, "p");
    EXPECT_EQ(event->session, "p");
    EXPECT_EQ(texts().back(), *c.line);
  }
}

TEST_F(RecorderTest, ExceptionLines) {
  struct Case {
    Json params;
    std::string line;
  };
  const Case cases[] = {
      {Json{
           {"exceptionDetails", {{"text", "Uncaught (in promise)"}, {"exception", {{"description", "boom\r\nat f"}}}}}},
       "unhandled rejection: boom"},
      {Json{{"exceptionDetails",
             {{"exception", {{"description", "TypeError: x"}}},
              {"url", "https://a.test/s.js"},
              {"lineNumber", 4},
              {"columnNumber", 2}}}},
       "uncaught: TypeError: x (at https://a.test/s.js:5:3)"},
      {Json{{"exceptionDetails", {{"text", "Uncaught"}}}}, "uncaught: Uncaught"},
      {Json("not an object"), "uncaught: exception"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(record("Runtime.exceptionThrown", c.params)) << c.params.dump();
    EXPECT_EQ(texts().back(), c.line);
  }
}

TEST_F(RecorderTest, LinesAreCutAndLineBreaksBecomeBlanks) {
  record("Runtime.consoleAPICalled", console("error", Json::array({{{"value", "a\r\nb"}}})));
  EXPECT_EQ(texts().back(), "console error: a  b");
  const std::string long_text(601 - std::string("console error: ").size(), 'x');
  record("Runtime.consoleAPICalled", console("error", Json::array({{{"value", long_text}}})));
  EXPECT_EQ(texts().back(), ("console error: " + long_text).substr(0, 600) + "…");
}

TEST_F(RecorderTest, KeepsTwoHundredLinesAndNumbersAcrossPanes) {
  store.open_pane("q");
  for (int i = 0; i < 201; ++i) {
    record("Runtime.consoleAPICalled", console("error", Json::array({{{"value", std::to_string(i)}}})),
           PageClock::time_point(std::chrono::seconds(100 + i)));
  }
  const auto lines = *store.lines_after("p", 0);
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front().text, "console error: 1");
  EXPECT_EQ(lines.front().sequence, 2u);
  record_page_network(store, "q", "Runtime.exceptionThrown", Json::object(), PageClock::time_point());
  EXPECT_EQ(store.lines_after("q", 0)->front().sequence, 202u);
  EXPECT_EQ(store.sequence(), 202u);
}

TEST_F(RecorderTest, RateLimitWithholdsAndCountsThenOpensANewWindow) {
  const auto start = PageClock::time_point(std::chrono::seconds(50));
  const Json params = console("error", Json::array({{{"value", "x"}}}));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(record("Runtime.consoleAPICalled", params, start + milliseconds(i)));
  EXPECT_FALSE(record("Runtime.consoleAPICalled", params, start + milliseconds(999)));
  EXPECT_FALSE(record("Runtime.consoleAPICalled", params, start - milliseconds(5)));
  EXPECT_EQ(texts().size(), 102u);  // withheld records are still stored
  const auto dropped = store.take_dropped();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].method, "zolt.dropped");
  EXPECT_EQ(dropped[0].params, Json({{"count", 2}}));
  EXPECT_TRUE(store.take_dropped().empty());
  EXPECT_TRUE(record("Runtime.consoleAPICalled", params, start + milliseconds(1000)));
}

TEST_F(RecorderTest, DroppedCountsArePerPane) {
  store.open_pane("q");
  const Json params = console("error", Json::array());
  const auto at = PageClock::time_point(std::chrono::seconds(7));
  for (int i = 0; i < 103; ++i) record_page_network(store, "p", "Runtime.consoleAPICalled", params, at);
  for (int i = 0; i < 105; ++i) record_page_network(store, "q", "Runtime.consoleAPICalled", params, at);
  auto dropped = store.take_dropped();
  std::sort(dropped.begin(), dropped.end(), [](auto& a, auto& b) { return a.pane < b.pane; });
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].pane, "p");
  EXPECT_EQ(dropped[0].session, "p");
  EXPECT_EQ(dropped[0].params["count"], 3);
  EXPECT_EQ(dropped[1].pane, "q");
  EXPECT_EQ(dropped[1].params["count"], 5);
}

TEST_F(RecorderTest, FailedResponsesOfKnownAndUnknownRequests) {
  EXPECT_FALSE(record("Network.requestWillBeSent", request("r1", "https://a.test/api")));
  EXPECT_FALSE(record("Network.responseReceived", Json{{"requestId", "r1"}, {"response", {{"status", 399}}}}));
  const auto failed =
      record("Network.responseReceived",
             Json{{"requestId", "r1"}, {"timestamp", 7.5}, {"response", {{"status", 404}, {"statusText", ""}}}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->method, "zolt.requestFailed");
  EXPECT_EQ(failed->params["url"], "https://a.test/api");
  EXPECT_EQ(failed->params["method"], "POST");
  EXPECT_EQ(failed->params["time"].get<double>(), 1002500.0);
  EXPECT_EQ(failed->params["status"], 404);
  EXPECT_EQ(texts().back(), "request failed: POST https://a.test/api -> 404");
  // Taken: a second failure of the same id is an unknown request.
  const auto unknown = record(
      "Network.responseReceived",
      Json{{"requestId", "r1"}, {"response", {{"status", 500}, {"statusText", "Oops"}, {"url", "https://b.test/"}}}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->params["method"], "GET");
  EXPECT_GT(unknown->params["time"].get<double>(), 1e12);
  EXPECT_EQ(texts().back(), "request failed: GET https://b.test/ -> 500 Oops");
}

TEST_F(RecorderTest, MissingFaviconIsQuietOnlyForSubresources) {
  record("Network.requestWillBeSent", request("r1", "https://a.test/favicon.ico?v=2"));
  EXPECT_FALSE(record("Network.responseReceived", Json{{"requestId", "r1"}, {"response", {{"status", 404}}}}));
  EXPECT_TRUE(texts().empty());
  record("Network.requestWillBeSent", request("r2", "https://a.test/favicon.ico", "Document", "sub"));
  EXPECT_TRUE(record("Network.responseReceived", Json{{"requestId", "r2"}, {"response", {{"status", 404}}}}));
}

TEST_F(RecorderTest, TransportFailures) {
  record("Network.requestWillBeSent", request("r1", "https://a.test/1"));
  record("Network.requestWillBeSent", request("r2", "https://a.test/2"));
  record("Network.requestWillBeSent", request("r3", "https://a.test/3"));
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r1"}, {"canceled", true}, {"errorText", "x"}}));
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r2"}, {"errorText", "net::ERR_ABORTED"}}));
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r9"}, {"errorText", "gone"}}));
  EXPECT_TRUE(texts().empty());
  const auto failed =
      record("Network.loadingFailed", Json{{"requestId", "r3"},
                                           {"errorText", "Could not connect"},
                                           {"blockedReason", "csp"},
                                           {"corsErrorStatus", {{"corsError", "MissingAllowOriginHeader"}}}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->params["blockedReason"], "csp");
  EXPECT_EQ(texts().back(),
            "request failed: POST https://a.test/3 -> Could not connect (CORS: MissingAllowOriginHeader)");
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r3"}, {"errorText", "again"}}));
}

TEST_F(RecorderTest, NewDocumentResetsThePaneButNotItsLines) {
  const auto at = PageClock::time_point(std::chrono::seconds(3));
  for (int i = 0; i < 101; ++i) record("Runtime.exceptionThrown", Json::object(), at);
  record("Network.requestWillBeSent", request("r1", "https://a.test/old"));
  const auto document = record("Network.requestWillBeSent", request("r2", "https://a.test/", "Document", "main"), at);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->method, "zolt.document");
  EXPECT_EQ(document->params, Json({{"url", "https://a.test/"}}));
  EXPECT_EQ(*store.document_mark("p"), store.sequence());
  EXPECT_TRUE(store.take_dropped().empty());
  EXPECT_EQ(texts().size(), 101u);
  // The old request was forgotten; the window is open again.
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r1"}, {"errorText", "e"}}));
  EXPECT_TRUE(record("Runtime.exceptionThrown", Json::object(), at));
  // A redirect of the main document is no new document.
  Json redirect = request("r3", "https://a.test/next", "Document", "main");
  redirect["redirectResponse"] = Json{{"status", 302}};
  EXPECT_FALSE(record("Network.requestWillBeSent", redirect));
}

TEST_F(RecorderTest, PendingRequestsAreBounded) {
  for (int i = 0; i < 4096; ++i)
    record("Network.requestWillBeSent", request("r" + std::to_string(i), "https://a.test/"));
  // A known id replaces its entry and keeps the others.
  record("Network.requestWillBeSent", request("r5", "https://a.test/again"));
  EXPECT_TRUE(record("Network.loadingFailed", Json{{"requestId", "r6"}, {"errorText", "e"}}));
  EXPECT_EQ(texts().back(), "request failed: POST https://a.test/ -> e");
  // r-new fills the map again; r-new2 finds it full and empties it before it is added.
  record("Network.requestWillBeSent", request("r-new", "https://a.test/"));
  record("Network.requestWillBeSent", request("r-new2", "https://a.test/"));
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r7"}, {"errorText", "e"}}));
  EXPECT_FALSE(record("Network.loadingFailed", Json{{"requestId", "r-new"}, {"errorText", "e"}}));
  EXPECT_TRUE(record("Network.loadingFailed", Json{{"requestId", "r-new2"}, {"errorText", "e"}}));
}

TEST_F(RecorderTest, UnknownPaneAndMethodChangeNothing) {
  EXPECT_FALSE(record_page_network(store, "nope", "Runtime.exceptionThrown", Json::object(), PageClock::now()));
  EXPECT_FALSE(record("Network.webSocketCreated", Json::object()));
  EXPECT_EQ(store.sequence(), 0u);
  store.close_pane("p");
  EXPECT_FALSE(record("Runtime.exceptionThrown", Json::object()));
}

TEST(TrimPageValue, CutsTextsDepthAndStacks) {
  const std::string long_text = std::string(3999, 'a') + "é";  // 4001 bytes; the cut may not split é
  EXPECT_EQ(trim_page_value(Json(long_text)).get<std::string>(), std::string(3999, 'a') + "…");
  Json frames = Json::array();
  for (int i = 0; i < 8; ++i) frames.push_back(Json{{"n", i}});
  const Json stack = trim_page_value(Json{{"callFrames", frames}, {"parent", {{"x", 1}}}, {"parentId", "p"}});
  EXPECT_EQ(stack["callFrames"].size(), 5u);
  EXPECT_FALSE(stack.contains("parent"));
  EXPECT_FALSE(stack.contains("parentId"));
  Json deep = 1;
  for (int i = 0; i < 20; ++i) deep = Json::array({deep});
  Json trimmed = trim_page_value(deep);
  int depth = 0;
  while (trimmed.is_array()) {
    trimmed = trimmed[0];
    ++depth;
  }
  EXPECT_EQ(depth, 17);
  EXPECT_TRUE(trimmed.is_null());
}

TEST(LocationText, Table) {
  struct Case {
    Json where;
    std::string text;
  };
  const Case cases[] = {
      {Json{{"url", "u://x"}, {"lineNumber", 0}}, " (at u://x:1:1)"},
      {Json{{"url", "u://x"}, {"lineNumber", 9}, {"columnNumber", 4}}, " (at u://x:10:5)"},
      {Json{{"url", "u://x"}, {"lineNumber", -1}}, " (at u://x)"},
      {Json{{"url", ""}, {"lineNumber", 1}}, ""},
      {Json{{"lineNumber", 1}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(location_text(c.where), c.text) << c.where.dump();
}

}  // namespace
}  // namespace zolt::browser
