// The agents' page layer against a real Browser pane web view (WebKitGTK in an offscreen window, fixture
// pages from a loopback server): the outline with refs of a form, clicks by ref, typing, the secret-field
// refusals for typing and for keys, choosing, scrolling, covered elements, Enter submitting a form and
// the outline of a 30,000-node page. Every page call runs on a worker thread, as tool calls do, while
// the test's thread runs the GTK loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "agent_browser/page_actions.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/page_elements.h"
#include "agent_browser/page_keys.h"
#include "agent_browser/page_outline.h"
#include "browser/page_log_store.h"
#include "browser/page_script_install.h"
#include "browser/page_server.h"
#include "browser/pane_status.h"
#include "browser/pane_table.h"
#include "platform/main_thread.h"

namespace zolt::agent_browser {
namespace {

using namespace std::chrono_literals;

// The pane id that SetUp registers and that the page calls below are given: they receive this
// string, not the view, so an entry has to exist under it before the first call.
constexpr const char* kPane = "agent-pane";

// The state behind the view's load signal. The handler gets its address as a raw pointer, so it
// has to stay in one place for as long as the view can emit signals; being a fixture member
// ensures that.
struct LoadCounter {
  std::shared_ptr<browser::PaneStatus> status;
  // The number of the load in progress. A start raises it, while a redirect and the finish reuse
  // it, so the three events of one navigation carry the same number: the first page gives start 1,
  // finish 1, the next one start 2, finish 2.
  std::uint64_t loads = 0;
};

class AgentPageTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any fixture is set up: GTK must be initialised before a
  // widget is created, and the thread that runs the tests is marked as the main one because it is
  // the one that runs the loop.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    platform::mark_main_thread();
  }

  // Builds a new view for each test and registers it as a pane. The ephemeral web context keeps
  // cookies and storage in memory, so nothing that one test's page stores reaches the next test.
  void SetUp() override {
    context = webkit_web_context_new_ephemeral();
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The script goes into the content manager before the view exists, so that the first page
    // loaded already has it. Calls such as evaluate depend on it.
    browser::add_page_script(manager);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    // The view holds its own reference to the manager, so the local one is dropped here. The
    // context's reference is kept until TearDown.
    g_object_unref(manager);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    // A new widget starts with a floating reference, which the container takes over. From here the
    // window owns the view, and `view` is just a pointer to it.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    // The pane's load handler, as the pane code has it: each load counts, its end settles.
    counter.status = std::make_shared<browser::PaneStatus>();
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs. That
    // rules out captures, so the counter travels as the signal's user data.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* c = static_cast<LoadCounter*>(data);
                       // The number is raised before the call, so the status already sees this
                       // load under its new number.
                       if (event == WEBKIT_LOAD_STARTED) browser::pane_load_started(*c->status, ++c->loads, false);
                       // A redirect continues the same navigation: the number stays as it is and
                       // the last argument marks the event as a redirect.
                       if (event == WEBKIT_LOAD_REDIRECTED) browser::pane_load_started(*c->status, c->loads, true);
                       if (event == WEBKIT_LOAD_FINISHED) browser::pane_load_finished(*c->status, c->loads);
                     }),
                     &counter);
    browser::PaneEntry entry;
    entry.web_view = browser::GObjectRef<WebKitWebView>::take_ref(view);
    entry.status = counter.status;
    // The pane is entered in two places, the table with the view and the status store, and both
    // hold the same shared status that the load handler updates. TearDown has to clear both.
    browser::pane_table()[kPane] = std::move(entry);
    browser::pane_status_put(kPane, counter.status);
  }

  // Undoes SetUp in an order that matters: the pane is unregistered first, so that no lookup by id
  // can find a view whose window is being destroyed.
  void TearDown() override {
    browser::pane_status_remove_if_same(kPane, counter.status);
    browser::pane_table().erase(kPane);
    gtk_widget_destroy(window);
    g_object_unref(context);
    // The condition is never true, so this runs the loop for the full 200 ms and lets work left
    // over from the destroyed view finish before the next test.
    pump_until([] { return false; }, 200ms);
  }

  // Runs the GTK loop until `done` holds or the limit passes, then asks once more, so a condition
  // met during the last step still counts. The iteration does not block; when nothing was ready it
  // sleeps 2 ms instead of spinning. The limit is checked between steps, so a slow `done` can
  // overrun it. Calls may nest: a condition that uses evaluate pumps the same loop inside this
  // one.
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return done();
  }

  // Runs `work` on a worker thread (as a tool call runs) while this thread runs the GTK loop.
  template <typename Work>
  auto agent(Work work) -> decltype(work()) {
    // An optional, because the result type of a page call need not have a default constructor; the
    // worker builds the value in place.
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      result.emplace(work());
      // Set after the result is stored, so the pump cannot stop before there is something to
      // return.
      done = true;
    });
    pump_until([&] { return done.load(); }, 120s);
    // The worker uses `work`, `result` and `done` by reference, all of them on this stack frame,
    // so it must have ended before the function returns.
    worker.join();
    return std::move(*result);
  }

  // Opens a fixture page and waits until its load has settled. A failed assertion here ends this
  // function but not the calling test.
  void load(const std::string& path) {
    // Taken before the load is requested. If it were read afterwards, a load that had already
    // started would be part of the baseline and the wait would look for yet another one.
    const auto before = browser::pane_status_generation(*counter.status);
    webkit_web_view_load_uri(view, server.url(path).c_str());
    ASSERT_TRUE(pump_until([&] { return browser::pane_loaded_since(*counter.status, before); })) << path;
  }

  // An expression's value from the page script's world.
  Json evaluate(const std::string& expression) {
    const auto answer =
        agent([&] { return page_command(kPane, "Runtime.evaluate", Json{{"expression", expression}}); });
    // The text after an assertion is evaluated when the assertion fails and not otherwise, so
    // error() is read here just when there is an error. The tests below rely on this throughout.
    EXPECT_TRUE(answer) << expression << ": " << answer.error().text();
    // A failed call or an answer without a result gives a null Json, as does a result with no
    // value such as undefined, so comparisons in the tests fail instead of throwing.
    if (!answer || !answer->contains("result")) return Json();
    return (*answer)["result"].value("value", Json());
  }

  // The page's outline as text lines (element lines and texts, indented by depth).
  std::vector<std::string> outline_lines(std::optional<Json>* tree_out = nullptr) {
    const auto tree = agent([] { return page_command(kPane, "Accessibility.getFullAXTree", Json::object()); });
    EXPECT_TRUE(tree) << tree.error().text();
    if (!tree) return {};
    const Json& nodes = (*tree)["nodes"];
    // The first node of the answer is taken as the root: its url property becomes the outline's
    // page address, or the empty text if it has none, and the walk starts from it.
    OutlineContext outline{value_text(ax_property(nodes[0], "url").value_or("")), {}};
    // The map holds pointers into `tree`, which therefore has to stay alive and unchanged until
    // the walk is over.
    for (const Json& node : nodes) outline.nodes_by_id[value_text(node["nodeId"])] = &node;
    std::vector<OutlineEntry> entries;
    outline_walk(outline, nodes[0], 0, entries);
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
      // Entries come in several types and each is written its own way: a finished element line, a
      // text that has its own ref, and a text without one.
      std::visit(
          [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Two spaces for each level, so an entry at depth 2 starts after four spaces.
            std::string indent(2 * e.depth, ' ');
            if constexpr (std::is_same_v<E, OutlineLine>) {
              // The line already contains its dash, name and ref, so the indent is all that is
              // added.
              lines.push_back(indent + e.line);
            } else if constexpr (std::is_same_v<E, OutlineElementText>) {
              lines.push_back(indent + "- text: " + e.text + " [ref=e" + std::to_string(e.number) + "]");
            } else {
              lines.push_back(indent + "- text: " + e.text);
            }
          },
          entry);
    }
    // Hands the raw tree to callers that want to check the nodes themselves and not the lines made
    // from them.
    if (tree_out) *tree_out = *tree;
    return lines;
  }

  // The ref written on the first outline line that begins with `start` (after its indent).
  std::string ref_of(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& line : lines) {
      // The comparison starts after the indent, so callers need not know how deep an element lies
      // in the page.
      const auto at = line.find_first_not_of(' ');
      if (at == std::string::npos || line.compare(at, start.size(), start) != 0) continue;
      const auto ref = line.find("[ref=");
      // A line that matches but has no ref does not end the search; a later match may have one.
      if (ref == std::string::npos) continue;
      // Takes what stands between "[ref=" and the bracket. In "[ref=e12]" the bracket is 8
      // characters after the start, so 8 - 5 = 3 characters are taken: "e12".
      return line.substr(ref + 5, line.find(']', ref) - ref - 5);
    }
    // Records the failure without stopping the test; the placeholder ref lets the caller go on to
    // its own checks.
    ADD_FAILURE() << "no line starts with " << start;
    return "e0";
  }

  // Resolves a ref to the element's tag, label, attributes and number, which the click, typing and
  // focus calls take. A ref that fails is recorded and gives an empty description.
  ElementInfo element(const std::string& ref) {
    auto info = agent([&] { return describe_ref(kPane, ref); });
    EXPECT_TRUE(info) << ref << ": " << info.error().text();
    return info ? *info : ElementInfo{};
  }

  // Members are built before SetUp and destroyed after TearDown, so the server is there for the
  // whole life of the view that requests pages from it.
  test::PageServer server{ZOLT_SOURCE_DIR "/tests/fixtures/browser"};
  WebKitWebContext* context = nullptr;
  // Not owned: the pointer is valid until TearDown destroys the window.
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  LoadCounter counter;
};

TEST_F(AgentPageTest, FormOutlineNamesRolesAndRefsThatResolve) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  // The whole outline in one text, so that a failed check shows what the page really gave.
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_TRUE(has("- heading \"Sign up\" [ref=e")) << all;
  EXPECT_TRUE(has("[level=1]")) << all;
  EXPECT_TRUE(has("- form [ref=e")) << all;
  EXPECT_TRUE(has("  - textbox \"Name\" [ref=e")) << all;  // inside the form, one step deeper
  EXPECT_TRUE(has("value=\"old value\"")) << all;
  EXPECT_TRUE(has("- textbox \"Password\" [ref=e")) << all;
  EXPECT_TRUE(has("- combobox \"Colour\" [ref=e")) << all;
  EXPECT_TRUE(has(" options: \"Red\", \"Green\" (selected), \"Blue\"")) << all;
  EXPECT_TRUE(has("- checkbox \"I agree\" [ref=e")) << all;
  EXPECT_TRUE(has("[unchecked]")) << all;
  EXPECT_TRUE(has("- textbox \"Locked\" [ref=e")) << all;
  EXPECT_TRUE(has("[readonly]")) << all;
  EXPECT_TRUE(has("- button \"Add\" [ref=e")) << all;
  EXPECT_TRUE(has("- dialog \"Notice\" [ref=e")) << all;
  EXPECT_TRUE(has("- text: Nothing yet [ref=e")) << all;

  // The refs come from the outline taken above, so these checks also show that a written ref leads
  // back to the same element.
  const auto name = element(ref_of(lines, "- textbox \"Name\""));
  EXPECT_EQ(name.tag_name, "INPUT");
  EXPECT_EQ(name.label, "textbox \"Name\"");
  EXPECT_EQ(name.attributes.at("id"), "name");
  const auto add = element(ref_of(lines, "- button \"Add\""));
  EXPECT_EQ(add.tag_name, "BUTTON");
  EXPECT_EQ(add.label, "button \"Add\"");

  // A ref whose element left the page is stale, and says so with the ref as written.
  evaluate("document.getElementById('add').remove()");
  // The button is gone from the page, but its ref can still be read from the stored lines. It is
  // passed with its brackets, a form that describe_ref must accept and repeat in its error.
  const std::string written = "[ref=" + ref_of(lines, "- button \"Add\"") + "]";
  const auto gone = agent([&] { return describe_ref(kPane, written); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "No element " + written + " is on the page now (it changed): take a new snapshot.");
}

// The whole path of a click: outline line, ref, element description, a point in the view, then the
// click at that point.
TEST_F(AgentPageTest, ClickByRefChangesThePage) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto add = element(ref_of(lines, "- button \"Add\""));
  const auto point = agent([&] { return element_point(kPane, add); });
  ASSERT_TRUE(point) << point.error().text();
  // A successful answer holds one of two things, a point to click or NoBox, so success alone does
  // not mean there is somewhere to click.
  const auto* at = std::get_if<ViewPoint>(&*point);
  ASSERT_TRUE(at);
  const auto clicked = agent([&] { return click_at(kPane, true, at->x, at->y); });
  ASSERT_TRUE(clicked) << clicked.error().text();
  // The page handles the click in its own time, so its effect is polled for and not read once.
  EXPECT_TRUE(pump_until([&] { return evaluate("document.getElementById('out').textContent") == "Added 1"; }, 30s));

  // A checkbox under its own label's text is still clicked: the label belongs to it.
  const auto agree = element(ref_of(lines, "- checkbox \"I agree\""));
  const auto agree_point = agent([&] { return element_point(kPane, agree); });
  ASSERT_TRUE(agree_point) << agree_point.error().text();
  ASSERT_TRUE(std::holds_alternative<ViewPoint>(*agree_point));
  const auto& p = std::get<ViewPoint>(*agree_point);
  ASSERT_TRUE(agent([&] { return click_at(kPane, true, p.x, p.y); }));
  EXPECT_TRUE(pump_until([&] { return evaluate("document.getElementById('agree').checked") == true; }, 30s));

  // A block of plain text has a box; an element without one says so.
  evaluate("document.getElementById('plain').style.display = 'none'");
  // Hiding the block leaves it in the document, so the older ref still resolves; what it lacks now
  // is a box.
  const auto plain = element(ref_of(lines, "- text: Just a block"));
  const auto none = agent([&] { return element_point(kPane, plain); });
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(std::holds_alternative<NoBox>(*none));
}

// Being covered is an error, unlike having no box, and the message names both elements by the
// labels the outline uses.
TEST_F(AgentPageTest, CoveredButtonIsRefusedWithWhatCoversIt) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto under = element(ref_of(lines, "- button \"Under\""));
  const auto point = agent([&] { return element_point(kPane, under); });
  ASSERT_FALSE(point);
  EXPECT_EQ(point.error().text(),
            "button \"Under\" is covered by dialog \"Notice\" where it shows: close or move what covers it first (a "
            "dialog, a banner, a menu).");
}

TEST_F(AgentPageTest, ScrollingBringsAFarButtonIntoViewForItsClick) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto far = element(ref_of(lines, "- button \"Far\""));
  // The starting position, so that the scroll seen below can only come from element_point, which
  // is the one call made in between.
  EXPECT_EQ(evaluate("Math.round(scrollY)"), 0);
  const auto point = agent([&] { return element_point(kPane, far); });
  ASSERT_TRUE(point) << point.error().text();
  ASSERT_TRUE(std::holds_alternative<ViewPoint>(*point));
  EXPECT_GT(evaluate("Math.round(scrollY)").get<int>(), 1000);
  const auto& p = std::get<ViewPoint>(*point);
  // The point is relative to the view, which is 600 px high. A position measured from the top of
  // the document would be over 1000 here and fail.
  EXPECT_GE(p.y, 0);
  EXPECT_LE(p.y, 600);
  ASSERT_TRUE(agent([&] { return click_at(kPane, true, p.x, p.y); }));
  EXPECT_TRUE(pump_until([&] { return evaluate("document.getElementById('far').textContent") == "Reached"; }, 30s));
}

TEST_F(AgentPageTest, TypingReplacesAFieldsTextAndRefusesWhatCannotTakeIt) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto name = element(ref_of(lines, "- textbox \"Name\""));
  // An ordinary field gives no refusal; a secret one gives the sentence to show.
  ASSERT_FALSE(refuse_secret_field(name));
  const auto typed = agent([&] { return type_into(kPane, name, "Ada Lovelace", false); });
  ASSERT_TRUE(typed) << typed.error().text();
  // Compares the whole value, so old text left before or after the new text would fail. It is read
  // once, without polling: the text must be in the field when type_into returns.
  EXPECT_EQ(evaluate("document.getElementById('name').value"), "Ada Lovelace");
  // The empty text clears the field with Backspace over the selection.
  const auto cleared = agent([&] { return type_into(kPane, name, "", false); });
  ASSERT_TRUE(cleared) << cleared.error().text();
  EXPECT_EQ(evaluate("document.getElementById('name').value"), "");

  // A read-only field and an element that is no field are refused with different sentences, so
  // that the agent learns whether to choose another ref.
  const auto locked = element(ref_of(lines, "- textbox \"Locked\""));
  const auto refused = agent([&] { return type_into(kPane, locked, "x", false); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "textbox \"Locked\" is read-only.");
  const auto heading = element(ref_of(lines, "- heading \"Sign up\""));
  const auto not_field = agent([&] { return type_into(kPane, heading, "x", false); });
  ASSERT_FALSE(not_field);
  EXPECT_EQ(not_field.error().text(), "heading \"Sign up\" is not a field to type into: use the field's own ref.");
}

TEST_F(AgentPageTest, SecretFieldsRefuseTypingAndTextKeys) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto password = element(ref_of(lines, "- textbox \"Password\""));
  // Kept for comparison: press_key must give this same sentence when the focus, and not a ref,
  // leads to the field.
  const auto refusal = refuse_secret_field(password);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal,
            "textbox \"Password\" is a password field. Agents do not type passwords in ZOLTMIRVA: ask the user to "
            "type it in the Browser pane themselves.");

  // With the focus in the password field, keys that type text are refused the same way; others go.
  ASSERT_TRUE(agent([&] { return page_command(kPane, "DOM.focus", Json{{"backendNodeId", password.number}}); }));
  // Three ways to write a key that enters text: a plain character, a character with a modifier and
  // a key known by name.
  for (const std::string key : {"a", "Shift+7", "Space"}) {
    const auto pressed = agent([&] { return press_key(kPane, key); });
    ASSERT_FALSE(pressed) << key;
    EXPECT_EQ(pressed.error().text(), *refusal) << key;
  }
  // The errors alone would not show that the keys were held back; the empty field does.
  EXPECT_EQ(evaluate("document.getElementById('pw').value"), "");
  // Tab enters no text, so it is let through. It can move the focus, which is why the next part
  // sets the focus itself.
  const auto tab = agent([&] { return press_key(kPane, "Tab"); });
  EXPECT_TRUE(tab) << tab.error().text();

  const auto code = element(ref_of(lines, "- textbox \"Code\""));
  ASSERT_TRUE(agent([&] { return page_command(kPane, "DOM.focus", Json{{"backendNodeId", code.number}}); }));
  const auto code_key = agent([&] { return press_key(kPane, "4"); });
  ASSERT_FALSE(code_key);
  EXPECT_EQ(code_key.error().text(),
            "textbox \"Code\" asks for a one-time code. Agents do not type those in ZOLTMIRVA: ask the user to type it "
            "in the Browser pane themselves.");

  // An ordinary field takes the same keys.
  const auto name = element(ref_of(lines, "- textbox \"Name\""));
  // Typing the empty text clears the field and also leaves the focus in it, so the keys below need
  // no separate focus call. "h" and then "Shift+i" give "hI".
  ASSERT_TRUE(agent([&] { return type_into(kPane, name, "", false); }));
  for (const std::string key : {"h", "Shift+i"}) {
    const auto pressed = agent([&] { return press_key(kPane, key); });
    ASSERT_TRUE(pressed) << key << ": " << pressed.error().text();
  }
  EXPECT_TRUE(pump_until([&] { return evaluate("document.getElementById('name').value") == "hI"; }, 30s));
}

// call_on_element runs a function in the page with the element as `this` and returns its value as
// Json; the arguments are a list of objects that each hold a value.
TEST_F(AgentPageTest, FunctionsOnElementsChooseAnOptionAndReportThrows) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto colour = element(ref_of(lines, "- combobox \"Colour\""));
  EXPECT_EQ(colour.tag_name, "SELECT");
  const auto chosen = agent([&] {
    return call_on_element(kPane, colour.number,
                           "function (wanted) { this.value = wanted; this.dispatchEvent(new Event('change', "
                           "{bubbles: true})); return this.selectedOptions[0].label; }",
                           Json::array({Json{{"value", "Blue"}}}));
  });
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(*chosen, "Blue");
  // A new outline is needed, since `lines` is text from before the choice.
  const auto after = outline_lines();
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& line) {
    return line.find("\"Blue\" (selected)") != std::string::npos;
  }));
  // A function that returns nothing is a success with a null value, which keeps it apart from one
  // that throws.
  const auto nothing = agent([&] { return call_on_element(kPane, colour.number, "function () {}"); });
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->is_null());
  const auto thrown = agent([&] { return call_on_element(kPane, colour.number, "function () { throw new Error('boom'); }"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text(), "The page refused it: boom");
}

TEST_F(AgentPageTest, EnterInAFieldSubmitsAndTheWaitSeesTheLoad) {
  load("/agent_form.html");
  const auto lines = outline_lines();
  const auto name = element(ref_of(lines, "- textbox \"Name\""));
  ASSERT_TRUE(agent([&] { return page_command(kPane, "DOM.focus", Json{{"backendNodeId", name.number}}); }));
  // The mark has to come before the key: the wait looks for loads newer than it, and one started
  // by Enter could otherwise fall before the mark and be missed.
  const auto mark = agent([&] { return page_log_mark(nullptr, kPane); });
  ASSERT_TRUE(mark) << mark.error().text();
  const auto pressed = agent([&] { return press_key(kPane, "Enter"); });
  ASSERT_TRUE(pressed) << pressed.error().text();
  // An empty note means the load settled within the wait's time; otherwise the note holds a
  // sentence about it.
  const auto note = agent([&] { return wait_after_action(kPane, mark->generation); });
  EXPECT_FALSE(note) << *note;
  // The title is a null pointer while a page has none, and a std::string cannot be made from that,
  // so the empty text stands in for it.
  EXPECT_TRUE(pump_until([&] { return std::string(webkit_web_view_get_title(view) ?: "") == "agent done"; }, 30s));
  EXPECT_GT(browser::pane_status_generation(*counter.status), mark->generation);
}

// No page is loaded at first, so the pane checks must work on a view that has not navigated yet.
TEST_F(AgentPageTest, PaneChecksAndNavigation) {
  EXPECT_TRUE(agent([] { return pane_alive(kPane); }));
  EXPECT_FALSE(agent([] { return pane_alive("no-such-pane"); }));
  const auto closed = agent([] { return require_pane(std::string("no-such-pane")); });
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), kPaneClosed);
  EXPECT_EQ(*agent([] { return require_pane(std::string(kPane)); }), kPane);

  // The scheme is checked for the agent's navigation, so a local file address comes back as an
  // error.
  const auto refused = agent([] { return pane_navigate(kPane, browser::PaneAction::Navigate, "file:///etc/passwd"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "only http and https addresses open here");
  const auto before = browser::pane_status_generation(*counter.status);
  const std::string address = server.url("/agent_done.html");
  ASSERT_TRUE(agent([&] { return pane_navigate(kPane, browser::PaneAction::Navigate, address); }));
  EXPECT_TRUE(pump_until([&] { return browser::pane_loaded_since(*counter.status, before); }));

  // Unknown methods name themselves; pictures come back as Base64.
  const auto unknown = agent([] { return page_command(kPane, "Foo.bar", Json{{"x", 1}}); });
  ASSERT_FALSE(unknown);
  // The message repeats the method and its parameters as compact JSON, so the caller can see which
  // call failed.
  EXPECT_EQ(unknown.error().text(), "'Foo.bar' wasn't found (DevTools Foo.bar {\"x\":1})");
  const auto png = agent([] { return page_command(kPane, "Page.captureScreenshot", Json{{"format", "png"}}); });
  ASSERT_TRUE(png) << png.error().text();
  // The start of the data tells the picture's format, while the rest depends on what the page
  // shows.
  EXPECT_TRUE((*png)["data"].get<std::string>().starts_with("iVBORw0KGgo"));
  // Without a format in the parameters the picture is a JPEG; PNG has to be asked for.
  const auto jpeg = agent([] { return page_command(kPane, "Page.captureScreenshot", Json::object()); });
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_TRUE((*jpeg)["data"].get<std::string>().starts_with("/9j/"));

  // Without a navigation since the mark, the wait returns with no note.
  const auto quiet = agent([&] { return wait_after_action(kPane, browser::pane_status_generation(*counter.status)); });
  EXPECT_FALSE(quiet);
}

TEST_F(AgentPageTest, ALoadThatNeverSettlesLeavesANote) {
  // A navigation counted but never finished.
  const auto mark = browser::pane_status_generation(*counter.status);
  // Reported straight to the status, without the view, so no load signal will ever finish number
  // 999. It still moves the status past the mark, which makes the wait begin.
  browser::pane_load_started(*counter.status, 999, false);
  // Passes its own short times, so the wait gives up after a fraction of a second.
  const auto note = agent([&] {
    return wait_after_action(kPane, mark, WaitTimes{1ms, 300ms, 10ms, 1ms});
  });
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, kStillLoadingNote);
}

TEST_F(AgentPageTest, OutlineOfAThirtyThousandNodePage) {
  load("/agent_big.html");
  std::optional<Json> tree;
  // Needs both results: the raw tree for the node count and the lines for what the agent reads.
  const auto lines = outline_lines(&tree);
  ASSERT_TRUE(tree);
  EXPECT_GE((*tree)["nodes"].size(), 30000u);
  // The script stops past 30,000 but finishes the children of the node it is at.
  EXPECT_LE((*tree)["nodes"].size(), 30010u);
  ASSERT_FALSE(lines.empty());
  // The first 24 characters end just inside the ref, so the check does not depend on the element's
  // number.
  EXPECT_EQ(lines[0].substr(0, 24), "- heading \"Big page\" [re");
  // The link's target is written as a path, without the server's address, and an item far down the
  // page still has its line.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("- link \"Item 4000\" [ref=e") != std::string::npos && line.ends_with("-> /item/4000");
  }));
}

}  // namespace
}  // namespace zolt::agent_browser
