// Browser panes in a real window under a private X server: the commands run through the dispatcher on
// worker threads while this (the main) thread runs the GTK loop, as in the program.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "browser/app_shortcuts.h"
#include "browser/key_input.h"
#include "browser/page_server.h"
#include "browser/pane_status.h"
#include "browser/pane_table.h"
#include "browser/pane_view.h"
#include "browser/window_box.h"
#include "platform/events.h"
#include "platform/main_thread.h"
#include "support/command_harness.h"

namespace zolt::browser {
namespace {

using namespace std::chrono_literals;

// Runs the loop until `done` holds or the time is up; answers whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  // The condition is tested before the clock, so one that already holds succeeds even with no time
  // left. A condition that is slow itself can push the return past the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the iteration from blocking, since a blocking one could sleep past the deadline
    // when no source wakes it. The 2 ms pause comes only when nothing was ready, so a backlog of
    // events drains at full speed.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// For cases where something must not happen and there is no condition to wait for. The limit is
// one second longer than the span, so the clock test in the condition ends the wait rather than
// the limit, and the answer can be ignored.
void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() > until; }, span + 1s);
}

// The main window of the tests: a box holding a web view, as the program's window has.
struct TestWindow {
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  WebKitWebView* main_view = nullptr;
};

// Built on first use and kept for the whole run. Display fills it once, and the tests and the
// window box source read the same widgets from it.
TestWindow& test_window() {
  static TestWindow window;
  return window;
}

// Nothing is ever removed here, so events outlive the test that caused them. Each test therefore
// uses pane ids that no other test opens; a reused id would bring the older events into its
// counts.
class RecordedEvents {
 public:
  void add(Json event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  // Answers copies in order of arrival, so a caller may keep them after the lock is released, and
  // back() is the latest event of that kind. Events are read as const, so every payload has to
  // carry both "pane" and "kind". A later event shows only in a new call, which is why waiting
  // conditions call this afresh each time.
  std::vector<Json> of(const std::string& pane, const std::string& kind) {
    std::lock_guard lock(m_mutex);
    std::vector<Json> out;
    for (const auto& event : m_events) {
      if (event["pane"] == pane && event["kind"] == kind) out.push_back(event);
    }
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<Json> m_events;
};

RecordedEvents& events() {
  static RecordedEvents recorded;
  return recorded;
}

// Runs once before the first test. GTK has to be initialised before any widget is made, and the
// window must be shown and laid out before panes are placed in it. If an assertion fails here, the
// pointers in test_window() stay null.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::mark_main_thread();
    // The checking form of the call answers false without a display, where gtk_init would end the
    // process, so the run can report the reason.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    auto& w = test_window();
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(w.window), 1000, 700);
    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    w.main_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_box_pack_start(GTK_BOX(w.box), GTK_WIDGET(w.main_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w.window), w.box);
    webkit_web_view_load_html(w.main_view, "<title>main</title><body style='background:#00f'></body>", nullptr);
    gtk_widget_show_all(w.window);
    set_window_box_source([]() -> std::expected<GtkBox*, std::string> { return GTK_BOX(test_window().box); });
    // Events with other names are dropped; only the payloads of "browser-event" are recorded.
    platform::set_event_emitter([](std::string_view name, const Json& payload) {
      if (name == "browser-event") events().add(payload);
    });
    // The box gets its real width only once the loop has run the layout. Tests that place panes
    // count on the window's 1000 by 700 size being in effect.
    pump_until([] { return gtk_widget_get_allocated_width(test_window().box) > 100; });
  }
};

// The constant exists so that its initialiser runs before main and registers the environment in
// time for RUN_ALL_TESTS. GoogleTest takes ownership of the object and deletes it.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// The harness and the page server are new for each test, while the window, the recorded events and
// the pane table outlive it. TearDown therefore closes the panes through a command instead of
// relying on destructors.
class PaneTest : public ::testing::Test {
 protected:
  // One call through the dispatcher, answered while this thread runs the loop.
  test::CallAnswer call(const std::string& name, Json args) {
    test::AnswerBox box;
    EXPECT_TRUE(core::dispatch_command(test::make_invoke(name, std::move(args), box), harness.table, harness.context));
    // Waiting on the box directly would block this thread, and a command whose work needs the GTK
    // loop could then not finish. The loop runs until the answer is there, so the wait below
    // returns at once.
    EXPECT_TRUE(pump_until([&] { return box.has_answer(); })) << name << " never answered";
    return box.wait(1s).value_or(test::CallAnswer{});
  }
  // A failure is recorded but does not stop the test, because an ASSERT cannot be used in a
  // function that returns a value. The caller goes on with whatever value came back.
  Json ok(const std::string& name, Json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
  }
  // Checks that the command failed with the given kind and hands back the message, so that callers
  // can compare its exact wording.
  std::string fails(const std::string& name, Json args, const std::string& kind) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.value.dump();
    EXPECT_EQ(answer.value.value("kind", ""), kind) << answer.value.dump();
    return answer.value.value("message", "");
  }
  Json inspect(const std::string& pane) { return ok("browser_inspect", {{"pane", pane}}); }
  // Each check is a command of its own, so the loop is run from inside the loop: the outer wait
  // calls inspect, which pumps until its own answer arrives.
  bool url_becomes(const std::string& pane, const std::function<bool(const std::string&)>& test) {
    return pump_until([&] { return test(inspect(pane)["url"].get<std::string>()); });
  }
  // `mark` is the count of navigations started, read before the action under test. A pane without
  // a status answers false at once instead of waiting out the limit.
  bool settled(const std::string& pane, std::uint64_t mark) {
    auto status = pane_status_get(pane);
    return status && pump_until([&] { return navigation_settled_since(*status, mark); });
  }
  // Opens, places and then navigates, so the page loads into a view that already has its size. The
  // assertion at the end leaves only this helper; the calling test continues after it.
  void open_live(const std::string& pane, const std::string& page, Json at = {{"x", 0}, {"y", 0},
                                                                              {"width", 600}, {"height", 400},
                                                                              {"mode", "live"}}) {
    ok("browser_open", {{"pane", pane}});
    ok("browser_place", {{"pane", pane}, {"at", at}});
    // Read before the navigation is asked for, so that the new one counts as later than the mark.
    // Read afterwards, it might already include the navigation being waited for.
    const auto mark = navigations_started(*pane_status_get(pane));
    ok("browser_go", {{"pane", pane}, {"action", "navigate"}, {"url", server.url(page)}});
    ASSERT_TRUE(settled(pane, mark)) << page;
  }
  // One action, then the loop runs until the navigation it began has finished.
  void go_and_settle(const std::string& pane, Json action, Json url = nullptr) {
    // The same order as in open_live: mark, act, wait. The action is Json because it may be a
    // plain string or an object, and the address stays null for moves through the history.
    const auto mark = navigations_started(*pane_status_get(pane));
    ok("browser_go", {{"pane", pane}, {"action", std::move(action)}, {"url", std::move(url)}});
    ASSERT_TRUE(settled(pane, mark));
  }
  // Closes the panes that are left and empties the shortcut list, so neither reaches the next
  // test. Profile contexts and recorded events stay.
  void TearDown() override { ok("browser_reset", {{"keys", Json::array()}}); }

  test::CommandHarness harness;
  test::PageServer server{std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/browser"};
};

TEST_F(PaneTest, OpensNavigatesAndGoesBackAndForwardWithEvents) {
  open_live("nav", "core_one.html");
  EXPECT_EQ(inspect("nav")["url"], server.url("core_one.html"));
  go_and_settle("nav", "navigate", server.url("core_two.html"));
  EXPECT_EQ(inspect("nav")["url"], server.url("core_two.html"));
  go_and_settle("nav", "back");
  EXPECT_EQ(inspect("nav")["url"], server.url("core_one.html"));
  // The action given as an object with a null value, the other form the command accepts beside the
  // plain string used for "back".
  go_and_settle("nav", Json{{"forward", nullptr}});
  EXPECT_EQ(inspect("nav")["url"], server.url("core_two.html"));
  // The title is reported apart from the end of the navigation, so it has to be waited for. The
  // test for empty comes first because back() on an empty vector is undefined.
  ASSERT_TRUE(pump_until([&] { return !events().of("nav", "title").empty() &&
                                      events().of("nav", "title").back()["title"] == "Page two"; }));
  const auto loading = events().of("nav", "loading");
  ASSERT_FALSE(loading.empty());
  EXPECT_TRUE(pump_until([&] { return events().of("nav", "history").size() >= 2; }));
  EXPECT_FALSE(events().of("nav", "url").empty());
  // History after going forward again: back possible, nothing ahead.
  ASSERT_TRUE(pump_until([&] {
    const auto history = events().of("nav", "history");
    return !history.empty() && history.back()["back"] == true && history.back()["forward"] == false;
  }));
}

TEST_F(PaneTest, NavigationRefusesOtherSchemesAndUnknownPanes) {
  ok("browser_open", {{"pane", "refuse"}});
  // A local file, a page without a server, an address without a scheme and a null in place of an
  // address must all get the same refusal.
  for (const Json& url : {Json("file:///etc/hostname"), Json("about:blank"), Json("example.org"), Json()}) {
    EXPECT_EQ(fails("browser_go", {{"pane", "refuse"}, {"action", "navigate"}, {"url", url}}, "InvalidInput"),
              "invalid input: only http and https addresses open here")
        << url.dump();
  }
  EXPECT_EQ(fails("browser_go", {{"pane", "never"}, {"action", "reload"}}, "InvalidInput"),
            "invalid input: this Browser pane has no page");
  // Back with nothing behind, and stop with nothing loading, change nothing and answer null.
  EXPECT_TRUE(ok("browser_go", {{"pane", "refuse"}, {"action", "back"}}).is_null());
  EXPECT_TRUE(ok("browser_go", {{"pane", "refuse"}, {"action", "stop"}}).is_null());
  // None of the refused navigations left an address behind in the pane.
  EXPECT_EQ(inspect("refuse")["url"], "");
}

TEST_F(PaneTest, APageCannotOpenFileAddressesItself) {
  open_live("policy", "core_one.html");
  auto entry = find_pane("policy");
  ASSERT_TRUE(entry);
  // The script runs inside the page, so the navigation is the page's own and does not pass through
  // browser_go. No callback is given; the outcome is read from the pane's address afterwards.
  webkit_web_view_evaluate_javascript((*entry)->web_view.get(), "location.href = 'file:///etc/hostname'", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  // A refusal gives nothing to wait for, so the page gets a fixed time in which a wrong navigation
  // would show.
  pump_for(1500ms);
  EXPECT_EQ(inspect("policy")["url"], server.url("core_one.html"));
}

TEST_F(PaneTest, TypedTextAndEnterSubmitAForm) {
  open_live("form", "core_form.html");
  ok("browser_focus", {{"pane", "form"}});
  EXPECT_TRUE(ok("browser_insert_text", {{"pane", "form"}, {"text", ""}}).is_null());
  ok("browser_insert_text", {{"pane", "form"}, {"text", "hello world"}});
  ok("browser_press_key", {{"pane", "form"}, {"key", "Enter"}});
  // Form encoding turns the space into a plus, so "hello world" arrives as q=hello+world. Only the
  // end of the address is compared, which leaves out the server's own part.
  ASSERT_TRUE(url_becomes("form", [](const std::string& url) { return url.ends_with("core_two.html?q=hello+world"); }))
      << inspect("form").dump();
  // An unsupported key and an unknown pane share the kind and the opening words of the message;
  // only the part after the colon tells them apart.
  EXPECT_EQ(fails("browser_press_key", {{"pane", "form"}, {"key", "Space"}}, "Internal"),
            "the key did not reach the page: Space is not a key voice commands press");
  EXPECT_EQ(fails("browser_press_key", {{"pane", "gone"}, {"key", "Tab"}}, "Internal"),
            "the key did not reach the page: this Browser pane has no page");
  EXPECT_EQ(fails("browser_insert_text", {{"pane", "gone"}, {"text", "x"}}, "Internal"),
            "the text did not reach the page: this Browser pane has no page");
}

TEST_F(PaneTest, PicturesArePngAndJpegOfTheDrawnPage) {
  open_live("picture", "core_red.html", {{"x", 20}, {"y", 10}, {"width", 400}, {"height", 300}, {"mode", "live"}});
  // The command's answer does not mean the view has its new size yet, so the picture waits until
  // the layout reports it.
  ASSERT_TRUE(pump_until([&] { return inspect("picture")["width"] == 400; }));
  // The right size does not prove that the page has been painted at that size; this leaves time
  // for drawing.
  pump_for(500ms);
  const auto png = base::base64_decode(ok("browser_screenshot", {{"pane", "picture"}}).get<std::string>());
  ASSERT_TRUE(png);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr));
  // Closing tells the loader that the data is complete, and it fails if the picture was cut short.
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns this image, so the loader is released only after the pixels have been read.
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(image), 400);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 300);
  // The centre of a 400 by 300 picture is row 150, column 200. Rows can be padded and a pixel may
  // have three or four bytes, so the offset uses the rowstride and the channel count instead of
  // 400 and 3.
  const guchar* middle = gdk_pixbuf_get_pixels(image) + 150 * gdk_pixbuf_get_rowstride(image) +
                         200 * gdk_pixbuf_get_n_channels(image);
  EXPECT_EQ(middle[0], 255);
  EXPECT_EQ(middle[1], 0);
  EXPECT_EQ(middle[2], 0);
  g_object_unref(loader);
  const auto jpeg = base::base64_decode(ok("browser_still", {{"pane", "picture"}}).get<std::string>());
  ASSERT_TRUE(jpeg);
  // A JPEG begins with the bytes FF D8. Only this start is compared, not the colours.
  EXPECT_EQ(jpeg->substr(0, 2), std::string("\xff\xd8", 2));
  EXPECT_EQ(fails("browser_screenshot", {{"pane", "none"}}, "Internal"),
            "the screenshot failed: this Browser pane has no page");
  EXPECT_EQ(fails("browser_still", {{"pane", "none"}}, "Internal"),
            "the page could not be pictured: this Browser pane has no page");
}

TEST_F(PaneTest, APaneNeverPlacedIsPicturedAtOneByOne) {
  ok("browser_open", {{"pane", "unplaced"}});
  const auto png = base::base64_decode(ok("browser_screenshot", {{"pane", "unplaced"}}).get<std::string>());
  ASSERT_TRUE(png);
  // The picture's size as the PNG's header gives it (width and height at bytes 16 to 23).
  ASSERT_GE(png->size(), 24u);
  // PNG stores numbers with the highest byte first. Each byte goes through unsigned char because a
  // plain char may be signed, and a byte of 0x80 or more would then fill the higher bits with
  // ones. For example, 00 00 01 90 gives 0x190, which is 400.
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 3]));
  };
  // The comparison starts at the second byte because the first byte of the PNG signature is not
  // text.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(word(16), 1u);
  EXPECT_EQ(word(20), 1u);
}

TEST_F(PaneTest, TheOtherProfileOfAnOpenPaneIsAConflictAndProfilesArePrivate) {
  ok("browser_open", {{"pane", "mine"}});
  EXPECT_EQ(fails("browser_open", {{"pane", "mine"}, {"profile", "agents"}}, "Conflict"),
            "the Browser pane mine is open with the profile default, not agents");
  // An empty profile name counts as the default one, so this opens the pane again with the profile
  // it has, which is no conflict.
  EXPECT_TRUE(ok("browser_open", {{"pane", "mine"}, {"profile", ""}}).is_null());
  // Profile names are matched by exact case: "agents" exists and "Agents" does not.
  EXPECT_EQ(fails("browser_open", {{"pane", "theirs"}, {"profile", "Agents"}}, "InvalidInput"),
            "invalid input: no browser profile Agents");
  ok("browser_open", {{"pane", "theirs"}, {"profile", "agents"}});
  EXPECT_EQ(fails("browser_open", {{"pane", "theirs"}}, "Conflict"),
            "the Browser pane theirs is open with the profile agents, not default");
  // A profile's folder holds its cookies: only the user may enter it. (The profiles above were made by an
  // earlier test's open, in that test's folder, since a context serves the rest of the run.)
  const std::string browser_folder = harness.state->data_dir + "/browser";
  ASSERT_TRUE(profile_context("private-check", browser_folder, std::nullopt));
  for (const std::string& folder : {browser_folder, browser_folder + "/private-check"}) {
    // The word struct is needed because the function of the same name hides the type.
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    // The mask drops the file type bits, leaving the permissions: everything for the owner and
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // After a close the id opens again with either profile.
  ok("browser_close", {{"pane", "theirs"}});
  EXPECT_TRUE(ok("browser_open", {{"pane", "theirs"}}).is_null());
}

TEST_F(PaneTest, PlacementIsAppliedAndShowsAsTheState) {
  ok("browser_open", {{"pane", "place"}});
  const auto hidden = inspect("place");
  EXPECT_TRUE(hidden["exists"]);
  EXPECT_FALSE(hidden["drawn"]);
  EXPECT_FALSE(hidden["page_visible"]);
  // The answer tells whether the placement handed the keyboard back to the main page. It is false
  // here because this pane never had it.
  EXPECT_FALSE(ok("browser_place", {{"pane", "place"},
                                    {"at", {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}, {"mode", "live"},
                                            {"holes", {{{"x", 10}, {"y", 10}, {"width", 50}, {"height", 40}}}}}}}));
  ASSERT_TRUE(pump_until([&] {
    const auto state = inspect("place");
    return state["x"] == 100 && state["y"] == 50 && state["width"] == 400 && state["height"] == 300 &&
           state["drawn"] == true;
  })) << inspect("place").dump();
  // A pane running off the window's right edge is cut at the edge.
  ok("browser_place", {{"pane", "place"}, {"at", {{"x", 900}, {"y", 0}, {"width", 400}, {"height", 100},
                                                  {"mode", "live"}}}});
  // The window is 1000 wide, so of a pane 400 wide starting at 900 there remain 1000 - 900 = 100.
  ASSERT_TRUE(pump_until([&] { return inspect("place")["width"] == 100; })) << inspect("place").dump();
  ok("browser_place", {{"pane", "place"}, {"at", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 100},
                                                  {"mode", "covered"}}}});
  // A covered pane is moved out of sight to the left and not hidden: at -364 with a width of 300
  // its right edge lies at -64. That is why it is no longer drawn while its page still counts as
  // visible.
  ASSERT_TRUE(pump_until([&] { return inspect("place")["x"] == -364; })) << inspect("place").dump();
  const auto covered = inspect("place");
  EXPECT_FALSE(covered["drawn"]);
  EXPECT_TRUE(covered["page_visible"]);
  ok("browser_place", {{"pane", "place"}, {"at", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 100},
                                                  {"mode", "hidden"}}}});
  EXPECT_FALSE(inspect("place")["page_visible"]);
  // The pane is open, so the refusal concerns the coordinates. The next call has it the other way
  // round, with a valid place and an unknown pane, and gets a different kind of error.
  EXPECT_EQ(fails("browser_place", {{"pane", "place"}, {"at", {{"x", 32769}, {"y", 0}, {"width", 1}, {"height", 1},
                                                              {"mode", "live"}}}},
                  "InvalidInput"),
            "invalid input: the Browser pane has no place in the window");
  EXPECT_EQ(fails("browser_place", {{"pane", "nowhere"}, {"at", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1},
                                                                {"mode", "live"}}}},
                  "Internal"),
            "the page could not be placed: this Browser pane has no page");
  // Inspecting an unknown pane is no failure: it answers the full set of fields with exists false.
  // The other tests use this to see that a pane is gone.
  EXPECT_EQ(inspect("nowhere"), Json::parse(R"({"exists":false,"drawn":false,"page_visible":false,"x":0,"y":0,)"
                                            R"("width":0,"height":0,"zoom":0.0,"focused":false,"url":""})"));
}

TEST_F(PaneTest, CoveringAPaneWithTheKeyboardHandsItToTheMainPage) {
  open_live("keys", "core_one.html");
  ok("browser_focus", {{"pane", "keys"}});
  // The focus command may answer before the view holds the keyboard. Covering the pane too early
  // would leave nothing to hand over, and the first placement below would not answer true.
  ASSERT_TRUE(pump_until([&] { return inspect("keys")["focused"] == true; }));
  EXPECT_TRUE(pump_until([&] { return !events().of("keys", "focus").empty(); }));
  const Json covered = {{"x", 0}, {"y", 0}, {"width", 600}, {"height", 400}, {"mode", "covered"}};
  EXPECT_EQ(ok("browser_place", {{"pane", "keys"}, {"at", covered}}), true);
  // Checked without running the loop again, so the keyboard must already have moved when the
  // command answers.
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test_window().main_view)));
  // The same placement again answers false, because the keyboard has already left the pane.
  EXPECT_EQ(ok("browser_place", {{"pane", "keys"}, {"at", covered}}), false);
  EXPECT_EQ(fails("browser_focus", {{"pane", "closed"}}, "Internal"),
            "the keyboard could not move: this Browser pane has no page");
  EXPECT_TRUE(ok("browser_focus", Json::object()).is_null());
}

TEST_F(PaneTest, ClosingThePaneWithTheKeyboardGivesItToTheMainPage) {
  open_live("closing", "core_one.html");
  ok("browser_focus", {{"pane", "closing"}});
  ASSERT_TRUE(pump_until([&] { return inspect("closing")["focused"] == true; }));
  ok("browser_close", {{"pane", "closing"}});
  EXPECT_FALSE(inspect("closing")["exists"]);
  EXPECT_EQ(pane_status_get("closing"), nullptr);
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test_window().main_view)));
  EXPECT_TRUE(ok("browser_close", {{"pane", "closing"}}).is_null()) << "closing an unknown id is no failure";
}

TEST_F(PaneTest, AHiddenPaneDoesNotTakeTheKeyboard) {
  open_live("leaving", "core_one.html");
  ok("browser_focus", {{"pane", "leaving"}});
  ASSERT_TRUE(pump_until([&] { return inspect("leaving")["focused"] == true; }));
  // The pane's element went: the view is hidden at once and the keyboard comes back.
  const Json hidden = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"mode", "hidden"}};
  // A rectangle of no size is accepted with the mode "hidden", and the true answer shows that the
  // keyboard was handed back.
  EXPECT_EQ(ok("browser_place", {{"pane", "leaving"}, {"at", hidden}}), true);
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test_window().main_view)));
  // A focus asked for before it went arrives late: the keyboard stays where the user is.
  EXPECT_EQ(fails("browser_focus", {{"pane", "leaving"}}, "Internal"),
            "the keyboard could not move: this Browser pane is not shown");
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test_window().main_view)));
}

TEST_F(PaneTest, ApplicationShortcutsGoToTheInterfaceOnceWhileHeld) {
  open_live("shortcut", "core_one.html");
  // The shortcut is listed twice on purpose: one press must still give one event.
  ok("browser_app_keys", {{"keys", {"ctrl+k", "ctrl+k"}}});
  auto entry = find_pane("shortcut");
  ASSERT_TRUE(entry);
  WebKitWebView* view = (*entry)->web_view.get();
  // The value 2 in modifiers is Ctrl, as the recorded event shows below with ctrl true and shift
  // false.
  const Json press = {{"type", "keyDown"}, {"key", "k"}, {"modifiers", 2}};
  ASSERT_TRUE(dispatch_key_event(view, press));
  ASSERT_TRUE(dispatch_key_event(view, press));  // held: the press repeats
  // A fixed wait, because the point is that no second event follows. Waiting for the first event
  // would stop too early to notice one.
  pump_for(200ms);
  auto keys = events().of("shortcut", "key");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]["code"], "KeyK");
  EXPECT_EQ(keys[0]["ctrl"], true);
  EXPECT_EQ(keys[0]["shift"], false);
  // The release ends the held state; without it the next press would count as one more repeat.
  ASSERT_TRUE(dispatch_key_event(view, {{"type", "keyUp"}, {"key", "k"}, {"modifiers", 2}}));
  ASSERT_TRUE(dispatch_key_event(view, press));
  pump_for(200ms);
  EXPECT_EQ(events().of("shortcut", "key").size(), 2u) << "after the release the next press counts again";
  // Without the modifier the key is the page's.
  ASSERT_TRUE(dispatch_key_event(view, {{"type", "keyDown"}, {"key", "k"}}));
  pump_for(200ms);
  EXPECT_EQ(events().of("shortcut", "key").size(), 2u);
}

TEST_F(PaneTest, ATabLikePopUpOpenedByTheUserIsHandedToTheInterface) {
  open_live("popup", "core_popup.html");
  // The page needs the keyboard before Enter is pressed, since the pop-up has to come from a key
  // the user pressed and not from the page's own script.
  ok("browser_focus", {{"pane", "popup"}});
  ok("browser_press_key", {{"pane", "popup"}, {"key", "Enter"}});
  ASSERT_TRUE(pump_until([&] { return !events().of("popup", "open").empty(); }, 15s))
      << events().of("popup", "blocked").size() << " blocked, focus " << inspect("popup").dump();
  EXPECT_EQ(events().of("popup", "open")[0]["url"], server.url("core_two.html"));
  // The page's own window.open without a gesture opened nothing.
  for (const auto& opened : events().of("popup", "open")) EXPECT_NE(opened["url"], server.url("core_one.html"));
  // The address went to the interface as an event, and the pane that asked for the pop-up stayed
  // on its own page.
  EXPECT_EQ(inspect("popup")["url"], server.url("core_popup.html"));
}

TEST_F(PaneTest, ResetClosesEveryPaneAndSetsTheShortcuts) {
  open_live("first", "core_one.html");
  // This pane is opened but never placed or loaded, so the reset is tried on an idle pane as well
  // as on a live one with the keyboard.
  ok("browser_open", {{"pane", "second"}});
  ok("browser_focus", {{"pane", "first"}});
  ok("browser_reset", {{"keys", {"ctrl+p"}}});
  EXPECT_FALSE(inspect("first")["exists"]);
  EXPECT_FALSE(inspect("second")["exists"]);
  EXPECT_EQ(pane_status_get("first"), nullptr);
  EXPECT_TRUE(app_shortcut_set().contains("ctrl+p"));
  // The list given to the reset replaces the earlier one and is not added to it, so exactly one
  // shortcut remains.
  EXPECT_EQ(app_shortcut_set().size(), 1u);
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test_window().main_view)));
  // The main page stays in the overlay, shown.
  EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(test_window().main_view)));
}

}  // namespace
}  // namespace zolt::browser
