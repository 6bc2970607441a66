// The page's side of a real Browser pane web view (WebKitGTK in an offscreen window, a loopback server of
// fixture pages): the page log hears console errors, exceptions and failed requests under its rate
// limit, the page script answers DevTools methods from its own world, and downloads land under a free
// name without writing through a planted link.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "browser/devtools_layer.h"
#include "browser/downloads_watch.h"
#include "browser/network_records.h"
#include "browser/page_log_events.h"
#include "browser/page_log_store.h"
#include "browser/page_script_install.h"
#include "browser/page_server.h"
#include "platform/events.h"
#include "platform/main_thread.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::browser {
namespace {

using namespace std::chrono_literals;

struct Event {
  std::string name;
  Json payload;
};

class PageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    platform::mark_main_thread();
  }

  void SetUp() override {
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard guard(m_events_lock);
      m_events.push_back({std::string(name), payload});
    });
    store->open_pane("p");
    context = webkit_web_context_new_ephemeral();
    watch_downloads(context, downloads.path());
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    add_page_reporter(manager);
    add_page_script(manager);
    connect_page_reports(manager, "p", store);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    connect_network_records(view, "p", store);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
  }

  void TearDown() override {
    gtk_widget_destroy(window);
    g_object_unref(context);
    pump_until([] { return false; }, 200ms);
    platform::set_event_emitter({});
  }

  // Runs the main loop until `done` or the limit (generous: the machine is shared).
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  void load(const std::string& path) {
    bool finished = false;
    const gulong handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &finished);
    webkit_web_view_load_uri(view, server.url(path).c_str());
    EXPECT_TRUE(pump_until([&] { return finished; })) << path;
    g_signal_handler_disconnect(view, handler);
  }

  std::vector<Event> events(const std::string& name) {
    std::lock_guard guard(m_events_lock);
    std::vector<Event> out;
    for (const auto& event : m_events) {
      if (event.name == name) out.push_back(event);
    }
    return out;
  }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const auto stored = store->lines_after("p", 0);
    for (const auto& line : *stored) out.push_back(line.text);
    return out;
  }

  bool has_line_starting(const std::string& prefix) {
    for (const auto& line : lines()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

  // One DevTools method answered on this thread (the main thread), pumping until it answers.
  GuiAnswer<Json> devtools(const std::string& method, const Json& params = Json::object()) {
    auto slot = std::make_shared<detail::ReplySlot<std::string>>();
    answer_devtools_for_view(view, method, params, GuiReply<std::string>(slot));
    const bool answered = pump_until([&] {
      std::lock_guard guard(slot->mutex);
      return slot->answer.has_value();
    });
    if (!answered) return std::unexpected(std::string("no answer"));
    if (!*slot->answer) return std::unexpected(slot->answer->error());
    return page_answer(**slot->answer);
  }

  // Evaluates in the page's own world (no world name).
  std::string page_world(const std::string& script) {
    std::string answer;
    bool done = false;
    struct Wait {
      std::string* answer;
      bool* done;
    } wait{&answer, &done};
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value) {
            gchar* text = jsc_value_to_string(value);
            *w->answer = text;
            g_free(text);
            g_object_unref(value);
          }
          *w->done = true;
        },
        &wait);
    pump_until([&] { return done; });
    return answer;
  }

  test::PageServer server{ZOLT_SOURCE_DIR "/tests/fixtures/browser"};
  test::TempDir downloads;
  std::shared_ptr<PageLogStore> store = std::make_shared<PageLogStore>();
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;

 private:
  std::mutex m_events_lock;
  std::vector<Event> m_events;
};

TEST_F(PageViewTest, ConsoleErrorsExceptionsAndFailedRequestsReachThePageLog) {
  load("/page_console.html");
  ASSERT_TRUE(pump_until([&] {
    return has_line_starting("uncaught: TypeError: late failure") &&
           has_line_starting("request failed: GET " + server.url("/missing-data.json"));
  })) << ::testing::PrintToString(lines());
  const auto all = lines();
  EXPECT_TRUE(has_line_starting("console error: boom {\"a\":1} 42 (at " + server.url("/page_console.html:10:")))
      << ::testing::PrintToString(all);
  EXPECT_TRUE(has_line_starting("console warning: careful")) << ::testing::PrintToString(all);
  EXPECT_TRUE(has_line_starting("console assert: Assertion failed: x")) << ::testing::PrintToString(all);
  EXPECT_TRUE(has_line_starting("unhandled rejection: Error: nobody waits")) << ::testing::PrintToString(all);
  EXPECT_TRUE(has_line_starting("request failed: GET " + server.url("/missing-picture.png") + " -> 404"))
      << ::testing::PrintToString(all);
  for (const auto& line : all) {
    EXPECT_EQ(line.find("only"), std::string::npos) << line;
    EXPECT_EQ(line.find("never shown"), std::string::npos) << line;
    // The picture's failed load is a request failure, never an exception.
    if (line.starts_with("uncaught")) {
      EXPECT_EQ(line.find("missing-picture"), std::string::npos) << line;
    }
  }
  // The interface heard the new document, then the records themselves.
  const auto previews = events("preview-event");
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.front().payload["method"], "zolt.document");
  EXPECT_EQ(previews.front().payload["params"]["url"], server.url("/page_console.html"));
  bool console_event = false;
  for (const auto& event : previews) {
    console_event |= event.payload["method"] == "Runtime.consoleAPICalled" && event.payload["pane"] == "p" &&
                     event.payload["params"]["args"][0]["value"] == "boom";
  }
  EXPECT_TRUE(console_event);
}

TEST_F(PageViewTest, AFloodIsStoredButOnlyAHundredEventsGoOut) {
  load("/page_flood.html");
  ASSERT_TRUE(pump_until([&] { return has_line_starting("console error: flood 149"); }));
  std::size_t console_events = 0;
  for (const auto& event : events("preview-event"))
    console_events += event.payload["method"] == "Runtime.consoleAPICalled";
  EXPECT_EQ(console_events, 100u);
  report_dropped_records_once(*store);
  const auto previews = events("preview-event");
  ASSERT_EQ(previews.back().payload["method"], "zolt.dropped");
  EXPECT_EQ(previews.back().payload["params"]["count"], 50);
  EXPECT_EQ(previews.back().payload["session"], "p");
}

TEST_F(PageViewTest, AConsoleCallIsCappedAtTwentyArgumentsOf4000Characters) {
  load("/page_caps.html");
  Json params;
  ASSERT_TRUE(pump_until([&] {
    for (const auto& event : events("preview-event")) {
      if (event.payload["method"] == "Runtime.consoleAPICalled") params = event.payload["params"];
    }
    return !params.is_null();
  }));
  ASSERT_EQ(params["args"].size(), 20u);
  EXPECT_EQ(params["args"][0]["value"], std::string(4000, 'x'));
  EXPECT_EQ(params["args"][19]["value"], "a19");
  const auto stored = lines();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], "console error: " + std::string(585, 'x') + "…");
}

TEST_F(PageViewTest, PageScriptAnswersFromItsOwnWorld) {
  load("/page_outline.html");
  EXPECT_EQ(*devtools("Runtime.evaluate", {{"expression", "1 + 2"}}),
            Json::parse(R"j({"result":{"type":"object","value":3}})j"));
  // Neither world sees the other's globals.
  EXPECT_EQ(page_world("typeof __zolt"), "undefined");
  EXPECT_EQ(*devtools("Runtime.evaluate", {{"expression", "typeof pageOwn"}}),
            Json::parse(R"j({"result":{"type":"object","value":"undefined"}})j"));
  const auto syntax = *devtools("Runtime.evaluate", {{"expression", "1 +"}});
  EXPECT_EQ(syntax["exceptionDetails"]["text"], "Uncaught");

  const auto unknown = devtools("Foo.bar");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("'Foo.bar' wasn't found"), std::string::npos) << unknown.error();
  EXPECT_EQ(*devtools("Page.enable"), Json::object());

  const Json tree = *devtools("Accessibility.getFullAXTree");
  const Json& nodes = tree["nodes"];
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0]["role"]["value"], "RootWebArea");
  EXPECT_EQ(nodes[0]["name"]["value"], "outline page");
  const auto find = [&](const std::string& role, const std::string& name) -> const Json* {
    for (const auto& node : nodes) {
      if (node["role"]["value"] == role && node["name"]["value"] == name) return &node;
    }
    return nullptr;
  };
  const Json* heading = find("heading", "Shop");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->at("properties")[0], Json::parse(R"j({"name":"level","value":{"type":"integer","value":2}})j"));
  const Json* loose = find("heading", "Loose heading");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->at("properties")[0]["value"]["value"], 2);
  const Json* name = find("textbox", "Your name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->at("value")["value"], "Ada");
  const Json* secret = find("textbox", "Secret");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->at("value")["value"], "");
  EXPECT_TRUE(find("switch", "Dark"));
  const Json* picture = find("none", "");
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->at("ignored").get<bool>());
  const Json* size = find("combobox", "");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->at("value")["value"], "Large");
  EXPECT_EQ(size->at("childIds").size(), 2u);
  EXPECT_FALSE(find("button", "Hidden button"));
  EXPECT_FALSE(find("StaticText", "shown again"));
  EXPECT_TRUE(find("link", "Next page"));
  // The picture is the one node of role none: the hidden INPUT is not listed.
  std::size_t none = 0;
  for (const auto& node : nodes) none += node["role"]["value"] == "none";
  EXPECT_EQ(none, 1u);

  // Numbers stay with their nodes; the page script sent again keeps the registry.
  const auto at = *devtools("DOM.getNodeForLocation", {{"x", 5}, {"y", 5}});
  EXPECT_EQ(at["backendNodeId"], heading->at("backendDOMNodeId"));
  const auto described = *devtools("DOM.describeNode", {{"backendNodeId", at["backendNodeId"]}});
  EXPECT_EQ(described["node"]["nodeName"], "H2");
  EXPECT_EQ(described["node"]["attributes"], Json::parse(R"j(["id","head","style","height:40px;margin:0"])j"));
  // Scrolled by 900, page point (5, 905) is the viewport's (5, 5).
  devtools("Runtime.evaluate", {{"expression", "window.scrollTo(0, 900)"}});
  const auto scrolled = *devtools("DOM.getNodeForLocation", {{"x", 5}, {"y", 905}});
  EXPECT_NE(scrolled["backendNodeId"], heading->at("backendDOMNodeId"));
  EXPECT_EQ((*devtools("Page.getLayoutMetrics"))["cssLayoutViewport"]["pageY"], 900);

  devtools("Runtime.evaluate", {{"expression", "document.getElementById('head').remove()"}});
  const auto gone = devtools("DOM.describeNode", {{"backendNodeId", at["backendNodeId"]}});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("No node with given id found"), std::string::npos) << gone.error();

  const auto history = *devtools("Page.getNavigationHistory");
  EXPECT_EQ(history["currentIndex"], 0);
  EXPECT_EQ(history["entries"], Json::array({{{"url", server.url("/page_outline.html")}}}));
}

TEST_F(PageViewTest, ElementMethodsActOnNumberedNodes) {
  load("/page_actions.html");
  const Json go = (*devtools("DOM.getNodeForLocation", {{"x", 30}, {"y", 40}}))["backendNodeId"];
  const auto resolved = *devtools("DOM.resolveNode", {{"backendNodeId", go}});
  const std::string object = resolved["object"]["objectId"];
  EXPECT_EQ(object, "n:" + go.dump());
  // The number also reads as text.
  EXPECT_EQ((*devtools("DOM.describeNode", {{"backendNodeId", go.dump()}}))["node"]["localName"], "button");

  const auto quads = *devtools("DOM.getContentQuads", {{"backendNodeId", go}});
  EXPECT_EQ(quads["quads"], Json::parse("[[20,30,120,30,120,70,20,70]]"));

  const auto partial = *devtools("Accessibility.getPartialAXTree", {{"backendNodeId", go}});
  EXPECT_EQ(partial["nodes"][0]["nodeId"], "1");
  EXPECT_EQ(partial["nodes"][0]["role"]["value"], "button");
  EXPECT_EQ(partial["nodes"][0]["name"]["value"], "Go");

  const auto called =
      *devtools("Runtime.callFunctionOn", {{"objectId", object},
                                           {"functionDeclaration", "function (n) { return this.id + ':' + n; }"},
                                           {"arguments", Json::array({{{"value", 7}}})}});
  EXPECT_EQ(called["result"]["value"], "go:7");
  const auto thrown =
      *devtools("Runtime.callFunctionOn",
                {{"objectId", object}, {"functionDeclaration", "function () { throw new Error('no'); }"}});
  EXPECT_EQ(thrown["exceptionDetails"]["exception"]["description"], "no");
  const auto missing =
      devtools("Runtime.callFunctionOn", {{"objectId", "n:99999"}, {"functionDeclaration", "function () {}"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No node with given id found"), std::string::npos);

  // A real click through GDK reaches the button's handler.
  EXPECT_EQ(*devtools("Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"x", 50}, {"y", 50}, {"button", "left"}}),
            Json::object());
  EXPECT_EQ(
      *devtools("Input.dispatchMouseEvent", {{"type", "mouseReleased"}, {"x", 50}, {"y", 50}, {"button", "left"}}),
      Json::object());
  EXPECT_TRUE(pump_until(
      [&] {
        // The page's handler ran in the page's world: it leaves its mark in the shared document.
        const auto clicks =
            devtools("Runtime.evaluate", {{"expression", "document.getElementById('go').dataset.clicks || '0'"}});
        return clicks && (*clicks)["result"]["value"] == "1";
      },
      30s));

  const Json plain = (*devtools("DOM.getNodeForLocation", {{"x", 25}, {"y", 110}}))["backendNodeId"];
  const auto refused = devtools("DOM.focus", {{"backendNodeId", plain}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Element is not focusable"), std::string::npos);
  const Json field = (*devtools("DOM.getNodeForLocation", {{"x", 25}, {"y", 155}}))["backendNodeId"];
  EXPECT_EQ(*devtools("DOM.focus", {{"backendNodeId", field}}), Json::object());
  EXPECT_EQ(*devtools("Input.insertText", {{"text", "typed"}}), Json::object());
  EXPECT_EQ(
      (*devtools("Runtime.evaluate", {{"expression", "document.getElementById('field').value"}}))["result"]["value"],
      "typed");

  EXPECT_EQ(*devtools("Overlay.highlightNode", {{"backendNodeId", go}}), Json::object());
  const auto style = *devtools("Runtime.evaluate",
                               {{"expression",
                                 "(function(){var s=document.getElementById('__zoltmirva_highlight').style;"
                                 "return [s.left, s.top, s.width, s.height, s.backgroundColor, s.outlineColor];})()"}});
  EXPECT_EQ(style["result"]["value"], Json::parse(R"j(["20px","30px","100px","40px","transparent","transparent"])j"));
  devtools("Overlay.highlightNode",
           {{"backendNodeId", go}, {"highlightConfig", {{"contentColor", {{"r", 1}, {"g", 2}, {"b", 3}}}}}});
  const auto coloured = *devtools(
      "Runtime.evaluate", {{"expression", "document.getElementById('__zoltmirva_highlight').style.backgroundColor"}});
  EXPECT_EQ(coloured["result"]["value"], "rgba(1, 2, 3, 0.2)");
  EXPECT_EQ(*devtools("Overlay.hideHighlight"), Json::object());
  EXPECT_EQ((*devtools("Runtime.evaluate",
                       {{"expression", "document.getElementById('__zoltmirva_highlight')"}}))["result"]["value"],
            nullptr);

  // A text node scrolls its element into the middle of the view.
  Json far;
  const Json tree = *devtools("Accessibility.getFullAXTree");
  for (const auto& node : tree["nodes"]) {
    if (node["name"]["value"] == "Far away" && node["role"]["value"] == "StaticText") far = node["backendDOMNodeId"];
  }
  ASSERT_FALSE(far.is_null()) << tree.dump();
  EXPECT_EQ(*devtools("DOM.scrollIntoViewIfNeeded", {{"backendNodeId", far}}), Json::object());
  EXPECT_GT((*devtools("Page.getLayoutMetrics"))["cssLayoutViewport"]["pageY"].get<double>(), 1000);
}

TEST_F(PageViewTest, NumberingStartsAgainInANewDocument) {
  load("/page_outline.html");
  const auto first = *devtools("DOM.getNodeForLocation", {{"x", 5}, {"y", 5}});
  load("/page_console.html");
  const auto history = *devtools("Page.getNavigationHistory");
  EXPECT_EQ(history["currentIndex"], 1);
  EXPECT_EQ(history["entries"][0]["url"], server.url("/page_outline.html"));
  const auto again = devtools("DOM.describeNode", {{"backendNodeId", first["backendNodeId"]}});
  EXPECT_FALSE(again) << again->dump();
  EXPECT_EQ(devtools("Runtime.evaluate", {{"expression", "__zolt.next"}})->at("result")["value"], 1);
}

TEST_F(PageViewTest, InputEventsAnswerAtOnce) {
  load("/page_outline.html");
  EXPECT_EQ(*devtools("Input.insertText"), Json::object());
  const auto unknown = devtools("Input.dispatchMouseEvent", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "mouse event  is not known");
  EXPECT_EQ(*devtools("Input.dispatchMouseEvent", {{"type", "mouseWheel"}, {"x", 10}, {"y", 10}, {"deltaY", 120}}),
            Json::object());
}

TEST_F(PageViewTest, CallsFromOtherThreadsHaveADeadline) {
  // The main thread does not run its loop while the caller waits: the call gives up after its limit.
  GuiAnswer<Json> late;
  std::thread caller([&] { late = devtools_call("p", "Page.enable", Json::object(), 1); });
  caller.join();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the window did not answer in time");
  // With the loop running, a pane the table does not hold answers so at once.
  GuiAnswer<Json> unknown;
  std::atomic<bool> done{false};
  std::thread second([&] {
    unknown = devtools_call("no such pane", "Page.enable", Json::object(), 60);
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  second.join();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "this Browser pane has no page");
}

TEST(NetworkRequestIds, RiseForTheWholeProcess) {
  const std::string first = next_request_id();
  ASSERT_EQ(first[0], 'r');
  EXPECT_EQ(next_request_id(), "r" + std::to_string(std::stoull(first.substr(1)) + 1));
}

TEST_F(PageViewTest, DownloadLandsUnderAFreeNameAndNeverThroughALink) {
  const std::string folder = downloads.path();
  downloads.write("page_flood.html", "older file");
  test::TempDir elsewhere;
  const std::string outside = elsewhere.write("outside.txt", "keep me");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/page_flood (1).html").c_str()), 0);
  webkit_web_view_download_uri(view, server.url("/download/page_flood.html").c_str());
  ASSERT_TRUE(pump_until([&] { return !events("browser-download").empty(); }));
  const Json payload = events("browser-download").front().payload;
  EXPECT_EQ(payload["error"], nullptr) << payload.dump();
  EXPECT_EQ(payload["path"], folder + "/page_flood (2).html");
  EXPECT_EQ(test::file_text(folder + "/page_flood (2).html"),
            test::file_text(ZOLT_SOURCE_DIR "/tests/fixtures/browser/page_flood.html"));
  EXPECT_EQ(test::file_text(folder + "/page_flood.html"), "older file");
  EXPECT_EQ(test::file_text(outside), "keep me");
}

}  // namespace
}  // namespace zolt::browser
