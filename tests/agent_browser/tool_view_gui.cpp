// The twelve browser tools against a real Browser pane web view (WebKitGTK in an offscreen window, a
// fixture page from a loopback server): what each tool answers the agent, what it shows the user, and
// its refusals. Tool calls run on a worker thread, as the tool server runs them, while the test's thread
// runs the GTK loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/tool_runner.h"
#include "browser/page_log_recorder.h"
#include "browser/page_log_store.h"
#include "browser/page_script_install.h"
#include "browser/page_server.h"
#include "browser/pane_status.h"
#include "browser/pane_table.h"
#include "core/app_state.h"
#include "platform/events.h"
#include "platform/main_thread.h"

namespace zolt::agent_browser {
namespace {

using namespace std::chrono_literals;

// SetUp files the page log, the pane table entry and the load status under this one key, and
// tool() hands the same key to the call. A tool can only find the test's view while all of them
// agree.
constexpr const char* kPane = "tools-pane";

// Numbers the loads of the view from 1. The signal handler in SetUp gets a plain pointer to it, so
// it has to stay at one address for as long as the view can emit.
struct LoadCounter {
  std::shared_ptr<browser::PaneStatus> status;
  std::uint64_t loads = 0;
};

// A tool outcome flattened for the checks. On a refusal `content` stays at its default and `text`
// is the error, so `ok` has to be looked at before `content` means anything.
struct Answer {
  bool ok = false;
  std::string text;  // the text blocks joined, or the error
  ToolContent content;
};

class ToolViewTest : public ::testing::Test {
 protected:
  // Runs once for all tests of the suite: GTK has to be initialised before the first widget is
  // made, and the thread marked here is the one that later runs pump_until.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    platform::mark_main_thread();
  }

  // The order matters. The page script goes into the content manager before the view is built, and
  // the view is registered with its status before load() starts waiting on that status. A fatal
  // failure in here makes gtest skip the test body.
  void SetUp() override {
    // The emitter keeps a pointer to this fixture, which is why TearDown replaces it before
    // anything else. The lock covers events that are emitted while another thread reads or clears
    // the list.
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != "agent-browser") return;
      std::lock_guard lock(events_lock);
      events.push_back(payload);
    });
    state->page_logs = std::make_shared<browser::PageLogStore>();
    state->page_logs->open_pane(kPane);
    // An ephemeral context keeps its website data in memory only, so one test's cookies or storage
    // cannot reach the next. The fixture owns this reference until TearDown.
    context = webkit_web_context_new_ephemeral();
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    browser::add_page_script(manager);
    // Both properties can be set only while the view is being constructed, hence g_object_new with
    // a property list. The view takes its own reference to the manager, so the local one is
    // dropped right after.
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    counter.status = std::make_shared<browser::PaneStatus>();
    // The leading plus turns the captureless lambda into the plain function pointer that
    // G_CALLBACK can cast. The state travels through the last argument, the address of `counter`.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* c = static_cast<LoadCounter*>(data);
                       // Only a started load takes a new number. With the first page, STARTED
                       // gives load 1, and a redirect or the finish then reports 1 again, so both
                       // are booked on the load they belong to.
                       if (event == WEBKIT_LOAD_STARTED) browser::pane_load_started(*c->status, ++c->loads, false);
                       if (event == WEBKIT_LOAD_REDIRECTED) browser::pane_load_started(*c->status, c->loads, true);
                       if (event == WEBKIT_LOAD_FINISHED) browser::pane_load_finished(*c->status, c->loads);
                     }),
                     &counter);
    browser::PaneEntry entry;
    entry.web_view = browser::GObjectRef<WebKitWebView>::take_ref(view);
    entry.status = counter.status;
    browser::pane_table()[kPane] = std::move(entry);
    browser::pane_status_put(kPane, counter.status);
    load("/tools_page.html");
  }

  // Takes things down in reverse: first the emitter, so no late event reaches a dying fixture,
  // then the registrations, then the widgets they point to.
  void TearDown() override {
    platform::set_event_emitter({});
    browser::pane_status_remove_if_same(kPane, counter.status);
    browser::pane_table().erase(kPane);
    gtk_widget_destroy(window);
    g_object_unref(context);
    // The condition is never true, so this simply runs the GTK loop for 200 ms and lets work
    // queued by the destruction finish before the next test.
    pump_until([] { return false; }, 200ms);
  }

  // Runs the GTK loop on the calling thread until `done` holds or the time is up. The condition is
  // tried before each step, so one that already holds costs nothing.
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      // The iteration does not block, as it could otherwise sleep through a flag set by a worker
      // thread. The 2 ms pause comes only when nothing was dispatched, which keeps the loop from
      // spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    // One last look, so a condition that came true during the final step or pause still counts.
    return done();
  }

  void load(const std::string& path) {
    // The generation is read before the load is asked for. Read afterwards, it could already
    // include the new load and the wait would miss it.
    const auto before = browser::pane_status_generation(*counter.status);
    webkit_web_view_load_uri(view, server.url(path).c_str());
    ASSERT_TRUE(pump_until([&] { return browser::pane_loaded_since(*counter.status, before); })) << path;
  }

  // One tool call for an agent whose pane is the test's (or none), on a worker thread.
  Answer tool(const std::string& name, const Json& arguments, bool with_pane = true) {
    BrowserToolCall call;
    call.state = state;
    call.token = "token";
    call.name = "Claude Code";
    call.agent = "claude";
    if (with_pane) call.pane = kPane;
    // The optional lets the outcome be declared here and built on the worker. It has two layers:
    // the optional says that the call returned, the outcome inside says whether it succeeded.
    std::optional<ToolOutcome> outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      outcome.emplace(run_browser_tool(call, name, arguments));
      // Set after the outcome is stored, so the waiting thread cannot see the flag before there is
      // something to read.
      done = true;
    });
    pump_until([&] { return done.load(); }, 120s);
    // The worker holds references to locals of this function, so it must have ended before they
    // are read or go out of scope.
    worker.join();
    Answer answer;
    // The arrow goes through the optional, so this asks the outcome itself whether it holds
    // content or an error.
    answer.ok = outcome->has_value();
    if (!answer.ok) {
      answer.text = outcome->error();
      return answer;
    }
    answer.content = **outcome;
    // Only text blocks go into `text`, with a line break between them. Images are passed over here
    // but remain in `content`, where the screenshot test looks at them.
    for (const Json& block : answer.content) {
      if (block.value("type", "") != "text") continue;
      if (!answer.text.empty()) answer.text += "\n";
      answer.text += block.value("text", "");
    }
    return answer;
  }

  // The ref of the first outline line holding `what`.
  std::string ref_of(const std::string& outline, const std::string& what) {
    std::size_t at = 0;
    while (at < outline.size()) {
      const std::size_t end = outline.find('\n', at);
      // The last line may have no line break; then `end` is npos and the substring runs to the end
      // of the outline.
      const std::string line = outline.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const auto ref = line.find("[ref=");
      if (line.find(what) != std::string::npos && ref != std::string::npos) {
        // "[ref=" is five characters long. In `- button "Show" [ref=e12]` it starts at 16 and the
        // bracket closes at 24, so 24 - 16 - 5 = 3 characters from position 21 give e12.
        return line.substr(ref + 5, line.find(']', ref) - ref - 5);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded with the whole outline and a placeholder ref lets the test run on.
    ADD_FAILURE() << "no line with a ref holds " << what << " in:\n" << outline;
    return "e0";
  }

  // Takes a fresh snapshot of the whole page, which itself shows the user a line. A test that
  // checks shown() afterwards has to call forget_shown() in between.
  std::string page_ref(const std::string& what) { return ref_of(tool("browser_snapshot", Json::object()).text, what); }

  // What the user was shown, in order.
  std::vector<std::string> shown() {
    std::lock_guard lock(events_lock);
    std::vector<std::string> texts;
    for (const Json& e : events) {
      if (e.value("kind", "") == "action") texts.push_back(e.value("text", ""));
    }
    return texts;
  }
  void forget_shown() {
    std::lock_guard lock(events_lock);
    events.clear();
  }

  std::string page_url() const { return server.url("/tools_page.html"); }

  // Hands the recorder a console event in the DevTools protocol's form, as if the page had logged
  // it. No page script runs, so a test need not wait for the line to come out of the web view.
  void log_console_error(const std::string& text) {
    const Json params{{"type", "error"},
                      {"args", Json::array({{{"type", "string"}, {"value", text}}})},
                      {"stackTrace", {{"callFrames", Json::array()}}}};
    browser::record_page_network(*state->page_logs, kPane, "Runtime.consoleAPICalled", params,
                                 browser::PageClock::now());
  }

  // Declared first and so destroyed last: the server outlives the state and the other members that
  // are used with it.
  test::PageServer server{ZOLT_SOURCE_DIR "/tests/fixtures/browser"};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  LoadCounter counter;
  std::mutex events_lock;
  std::vector<Json> events;
};

TEST_F(ToolViewTest, SnapshotOfThePageAndOfOnePart) {
  // A ref of nothing but spaces counts as no ref, so this reads the whole page.
  const Answer whole = tool("browser_snapshot", Json{{"ref", "   "}});
  ASSERT_TRUE(whole.ok) << whole.text;
  // rfind with position 0 can match only at the very start, so comparing it with 0 is a prefix
  // test. The same form is used throughout these tests because the outline that follows is not
  // pinned down.
  EXPECT_EQ(whole.text.rfind("Read the page as it is now.\nPage: Tools Fixture (" + page_url() + ")\n", 0), 0u)
      << whole.text;
  EXPECT_NE(whole.text.find("- button \"Show\" [ref=e"), std::string::npos) << whole.text;
  EXPECT_EQ(shown(), std::vector<std::string>{"Read the page as it is now"});

  forget_shown();
  const std::string show = ref_of(whole.text, "button \"Show\"");
  // The ref may be given the way the outline prints it: "[ref=e12]" is taken as e12, and the
  // answer's heading below names the bare form.
  const Answer part = tool("browser_snapshot", Json{{"ref", "[ref=" + show + "]"}});
  ASSERT_TRUE(part.ok) << part.text;
  EXPECT_EQ(part.text.rfind("Part " + show + " of Tools Fixture (" + page_url() + "):\n- button \"Show\"", 0), 0u)
      << part.text;
  EXPECT_TRUE(shown().empty()) << "reading a part shows the user nothing";

  // Two different refusals: e99999 has the form of a ref but belongs to no element, while "button"
  // does not have that form at all.
  const Answer stale = tool("browser_snapshot", Json{{"ref", "e99999"}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.text, "No element e99999 is on the page now (it changed): take a new snapshot.");
  const Answer bad = tool("browser_snapshot", Json{{"ref", "button"}});
  EXPECT_EQ(bad.text, "\"button\" is not a ref: use one from the snapshot, like e42.");
}

TEST_F(ToolViewTest, ClickActsShowsTheUserAndReportsThePageLogSinceTheAction) {
  const std::string show = page_ref("button \"Show\"");
  // Logged after the snapshot and before the click, so only a cut made at the action itself keeps
  // this line out of the click's answer.
  log_console_error("before the click");
  forget_shown();
  // A line logged before the action is not news after it.
  const Answer clicked = tool("browser_click", Json{{"ref", show}, {"element", "Show button"}});
  ASSERT_TRUE(clicked.ok) << clicked.text;
  // The answer names the element as the page's outline does. The call's own description, "Show
  // button", appears neither here nor in what the user is shown.
  EXPECT_EQ(clicked.text.rfind("Clicked button \"Show\".\nPage: Tools Fixture", 0), 0u) << clicked.text;
  EXPECT_EQ(clicked.text.find("before the click"), std::string::npos) << clicked.text;
  const auto user = shown();
  // One line before the action and one after it, in that order. The size is asserted because the
  // next lines index into the list.
  ASSERT_EQ(user.size(), 2u);
  EXPECT_EQ(user[0], "Clicking button \"Show\"");
  EXPECT_EQ(user[1], "Clicked button \"Show\"");
  // The closing quote is part of the search, so the old label "Show" cannot satisfy it.
  EXPECT_NE(clicked.text.find("button \"Shown\""), std::string::npos) << "the page changed:\n" << clicked.text;
}

TEST_F(ToolViewTest, ConsoleListsTheCurrentPageOrEverything) {
  const Answer empty = tool("browser_console", Json::object());
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, "The page reported no errors, warnings or failed requests.");
  log_console_error("first");
  log_console_error("second");
  const Answer listed = tool("browser_console", Json{{"all", true}});
  EXPECT_EQ(listed.text, "The page reported since then:\n- console error: first\n- console error: second\n");
  // Only a real true asks for everything. The string "yes" is treated as not set, which the other
  // heading shows. Both lines are listed again, so listing does not use them up.
  const Answer current = tool("browser_console", Json{{"all", "yes"}});
  EXPECT_EQ(current.text, "The page reported:\n- console error: first\n- console error: second\n");
}

TEST_F(ToolViewTest, TypingIntoFieldsAndTheRefusals) {
  // One snapshot supplies the refs for the whole test; they stay usable while the text of the
  // field changes.
  const std::string outline = tool("browser_snapshot", Json::object()).text;
  const std::string name = ref_of(outline, "textbox \"Name\"");
  const std::string secret = ref_of(outline, "\"Secret\"");
  const std::string colour = ref_of(outline, "\"Colour\"");

  const Answer typed = tool("browser_type", Json{{"ref", name}, {"text", "Ada"}});
  ASSERT_TRUE(typed.ok) << typed.text;
  EXPECT_EQ(typed.text.rfind("Typed into textbox \"Name\".\n", 0), 0u) << typed.text;
  // The greeting is the page's own reaction, so finding it shows that the typing reached the
  // page's script and not just the field.
  EXPECT_NE(typed.text.find("Hello Ada"), std::string::npos) << typed.text;

  const Answer cleared = tool("browser_type", Json{{"ref", name}, {"text", ""}});
  EXPECT_EQ(cleared.text.rfind("Cleared textbox \"Name\".\n", 0), 0u) << cleared.text;

  forget_shown();
  struct Refusal {
    Json args;
    std::string says;
  };
  const Refusal refusals[] = {
      {Json{{"ref", name}}, "text is missing."},
      {Json{{"text", "x"}}, "ref is missing."},
      {Json{{"ref", colour}, {"text", "x"}}, " is a list: choose in it with browser_select."},
      {Json{{"ref", secret}, {"text", "hunter2"}}, ""},
  };
  for (const auto& r : refusals) {
    const Answer answer = tool("browser_type", r.args);
    EXPECT_FALSE(answer.ok) << r.args.dump();
    EXPECT_NE(answer.text.find(r.says), std::string::npos) << answer.text;
    // A refusal must not repeat the text that was to be typed, since that text may be a password.
    EXPECT_EQ(answer.text.find("hunter2"), std::string::npos);
  }
  EXPECT_TRUE(shown().empty()) << "a refused typing shows the user nothing";
}

TEST_F(ToolViewTest, ChoosingInListsAndClickingOptions) {
  const std::string outline = tool("browser_snapshot", Json::object()).text;
  const std::string colour = ref_of(outline, "\"Colour\"");
  const std::string name = ref_of(outline, "textbox \"Name\"");

  // Options are matched without regard to case or surrounding spaces, so " RED " finds "Red". The
  // number 5 is not a text and is passed over.
  const Answer chosen = tool("browser_select", Json{{"ref", colour}, {"values", {" RED ", 5}}});
  ASSERT_TRUE(chosen.ok) << chosen.text;
  EXPECT_EQ(chosen.text.rfind("Chose \"Red\" in ", 0), 0u) << chosen.text;
  EXPECT_NE(chosen.text.find("Picked r"), std::string::npos) << chosen.text;

  const Answer none = tool("browser_select", Json{{"ref", colour}, {"values", {"Purple"}}});
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.text.find(". Its options: \"Red\", \"Green\", \"Blue\"."), std::string::npos) << none.text;
  // With the non-texts passed over nothing is left of {1, 2}, so the answer is the same as for
  // missing values.
  EXPECT_EQ(tool("browser_select", Json{{"ref", colour}, {"values", {1, 2}}}).text,
            "values is missing: the options to choose, by their text.");
  EXPECT_NE(tool("browser_select", Json{{"ref", name}, {"values", {"x"}}}).text.find(" is not a dropdown list"),
            std::string::npos);

  // An option of a multiple-choice list toggles with each click.
  const std::string medium = page_ref("\"Medium\"");
  const Answer first = tool("browser_click", Json{{"ref", medium}});
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text.rfind("Chose \"Medium\".", 0), 0u) << first.text;
  // The wording is the same for both clicks: it names the option that was clicked and does not say
  // whether the option is now on or off.
  const Answer second = tool("browser_click", Json{{"ref", medium}});
  EXPECT_EQ(second.text.rfind("Chose \"Medium\".", 0), 0u) << second.text;
}

TEST_F(ToolViewTest, KeysScrollingAndHover) {
  // The modifier is valid and the key is not; the whole combination is refused before the user is
  // shown anything.
  const Answer bad_key = tool("browser_press_key", Json{{"key", "Control+NoSuchKey"}});
  EXPECT_FALSE(bad_key.ok);
  EXPECT_TRUE(shown().empty()) << "a refused key shows the user nothing";
  EXPECT_EQ(tool("browser_press_key", Json::object()).text, "key is missing.");
  const Answer tab = tool("browser_press_key", Json{{"key", "Tab"}});
  ASSERT_TRUE(tab.ok) << tab.text;
  EXPECT_EQ(tab.text.rfind("Pressed Tab.\nPage: Tools Fixture", 0), 0u) << tab.text;
  EXPECT_EQ(shown().front(), "Pressing Tab");

  // The groups are the sentence, the top, the bottom and the page height. "Scrolled down. The pane
  // shows 0 to 600 px of the page's 3200 px." gives "Scrolled down.", 0, 600 and 3200. The dot
  // does not match a line break, so an answer followed by an outline fails the match.
  const std::regex position(R"((.*) The pane shows (\d+) to (\d+) px of the page's (\d+) px\.)");
  // Holds iterators into the text last matched, so it may only be read while that answer is alive
  // and before the next match overwrites it.
  std::smatch m;
  // With a ref the element comes into view.
  const Answer end = tool("browser_scroll", Json{{"ref", page_ref("button \"End\"")}});
  ASSERT_TRUE(end.ok) << end.text;
  ASSERT_TRUE(std::regex_match(end.text, m, position)) << end.text;
  EXPECT_EQ(m[1], "Brought button \"End\" into view.");
  EXPECT_GT(std::stoi(m[2]), 2000) << end.text;
  EXPECT_GT(std::stoi(m[4]), 3000) << end.text;

  const std::string show = page_ref("button \"Show\"");
  const Answer back = tool("browser_scroll", Json{{"ref", show}});
  ASSERT_TRUE(back.ok) << back.text;
  ASSERT_TRUE(std::regex_match(back.text, m, position)) << back.text;
  EXPECT_EQ(m[1], "Brought button \"Show\" into view.");
  // Near the top is enough: bringing the button into view need not scroll back to exactly 0.
  EXPECT_LT(std::stoi(m[2]), 100) << back.text;

  // A wheel scroll answers the position only, without the outline. The page may still be scrolling
  // smoothly when it is read, so how far it went is the end-to-end test's to check.
  const Answer down = tool("browser_scroll", Json{{"direction", "down"}, {"screens", 50}});
  ASSERT_TRUE(down.ok) << down.text;
  ASSERT_TRUE(std::regex_match(down.text, m, position)) << down.text;
  EXPECT_EQ(m[1], "Scrolled down.");

  // The ref was taken before the long scroll; scrolling does not make it stale.
  const Answer pointed = tool("browser_hover", Json{{"ref", show}});
  ASSERT_TRUE(pointed.ok) << pointed.text;
  EXPECT_EQ(pointed.text.rfind("Pointed at button \"Show\".\n", 0), 0u) << pointed.text;
}

TEST_F(ToolViewTest, WaitingForTextsAndTime) {
  struct Case {
    Json args;
    bool ok;
    std::string starts;
  };
  // Without arguments the wait is one second, and a negative time becomes 0. Matching is
  // case-sensitive: "Tools fixture" is found and "tools FIXTURE" is not. Waiting for a text to be
  // gone succeeds even if it was never there.
  const Case cases[] = {
      {Json::object(), true, "Waited 1 s.\nPage: Tools Fixture"},
      {Json{{"seconds", -5}}, true, "Waited 0 s.\n"},
      {Json{{"text", "Tools fixture"}}, true, "The page shows \"Tools fixture\".\n"},
      {Json{{"gone", "Nowhere to be seen"}}, true, "The page no longer shows \"Nowhere to be seen\".\n"},
      {Json{{"text", "tools FIXTURE"}, {"seconds", 0}}, false,
       "After 0 s the page still does not show \"tools FIXTURE\". Take a snapshot to see what it shows."},
      {Json{{"gone", "Loading"}, {"seconds", 0.3}}, false,
       "After 0.3 s the page still shows \"Loading\". Take a snapshot to see what it shows."},
  };
  for (const auto& c : cases) {
    const Answer answer = tool("browser_wait", c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.args.dump() << ": " << answer.text;
    EXPECT_EQ(answer.text.rfind(c.starts, 0), 0u) << c.args.dump() << ": " << answer.text;
  }
  // A text that shows a moment after a click.
  tool("browser_click", Json{{"ref", page_ref("button \"Show\"")}});
  // The ten seconds are an upper limit for a text that shows up on its own after the click, not a
  // fixed delay.
  const Answer later = tool("browser_wait", Json{{"text", "Shown later"}, {"seconds", 10}});
  EXPECT_TRUE(later.ok) << later.text;
}

TEST_F(ToolViewTest, HistoryScreenshotAndAPaneThatIsGone) {
  // SetUp loaded a single page into a new view, so there is nothing to go to in either direction.
  EXPECT_EQ(tool("browser_go", Json{{"action", "back"}}).text, "There is no page before this one.");
  EXPECT_EQ(tool("browser_go", Json{{"action", "forward"}}).text, "There is no page after this one.");
  EXPECT_EQ(tool("browser_go", Json{{"action", "up"}}).text, "\"up\" is not back, forward or reload.");
  const Answer reloaded = tool("browser_go", Json{{"action", "reload"}});
  ASSERT_TRUE(reloaded.ok) << reloaded.text;
  EXPECT_EQ(reloaded.text.rfind("Reloaded the page.\nPage: Tools Fixture", 0), 0u) << reloaded.text;

  const Answer picture = tool("browser_screenshot", Json::object());
  ASSERT_TRUE(picture.ok) << picture.text;
  // The picture comes first and its caption second; the size is asserted before either is indexed.
  ASSERT_EQ(picture.content.size(), 2u);
  EXPECT_EQ(picture.content[0]["type"], "image");
  EXPECT_EQ(picture.content[0]["mimeType"], "image/jpeg");
  EXPECT_GT(picture.content[0]["data"].get<std::string>().size(), 100u);
  EXPECT_EQ(picture.content[1]["text"], "The page " + page_url() + " as the Browser pane shows it.");

  // Only the table entry goes, while the call still names the pane. TearDown erases the same key
  // again, which does nothing when it is already gone.
  browser::pane_table().erase(kPane);
  EXPECT_EQ(tool("browser_snapshot", Json::object()).text,
            "Your Browser pane is closed. Open a page again with browser_navigate.");
}

}  // namespace
}  // namespace zolt::agent_browser
