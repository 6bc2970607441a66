/*
 * Turns the WebKit and GTK signals of a pane's view into browser events, and decides about
 * pop-ups, file: navigation and app shortcuts. connect_pane_signals gives the handlers that need
 * one a heap context with the pane id, owned by the signal connection. Load signals also update a
 * shared PaneStatus, and the two key handlers share a set of held keys. Removing a crashed pane or
 * an unwanted pop-up is put off to an idle callback, because the signal being handled comes from
 * that same view.
 */
#include "browser/pane_signals.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/code_points.h"
#include "browser/app_shortcuts.h"
#include "browser/browser_events.h"
#include "browser/navigation.h"
#include "browser/pane_table.h"
#include "browser/pane_view.h"

namespace zolt::browser {

namespace {

struct PaneHandler {
  std::string pane;
};

struct LoadHandler {
  std::string pane;
  std::shared_ptr<PaneStatus> status;
  // Raised at each load start, so the first load is 1; redirects and the finish pass on the
  // current value.
  std::uint64_t load_counter = 0;
};

struct KeyHandler {
  std::string pane;
  std::shared_ptr<std::unordered_set<std::uint16_t>> held;
};

struct CrashHandler {
  std::string pane;
  std::shared_ptr<PageLogStore> page_logs;
};

struct PopupHandler {
  std::string pane;
  std::string requested_url;
};

template <typename T>
void delete_context(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// Takes ownership of `context`: GLib runs delete_context with the same T when the connection ends,
// so callers pass a fresh `new` and do not keep it.
template <typename T>
void connect_with(gpointer instance, const char* signal, GCallback callback, T* context) {
  g_signal_connect_data(instance, signal, callback, context, delete_context<T>, GConnectFlags(0));
}

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// Changes only A to Z, whatever the locale; other bytes, those of UTF-8 sequences included, pass
// unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void on_uri(WebKitWebView* view, GParamSpec*, gpointer data) {
  emit_browser_event(static_cast<PaneHandler*>(data)->pane, "url", {{"url", view_uri(view)}});
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  emit_browser_event(static_cast<PaneHandler*>(data)->pane, "title", {{"title", title ? title : ""}});
}

void emit_history(WebKitWebView* view, const std::string& pane) {
  // gboolean is an int; comparing with FALSE gives a bool, so the payload holds true or false and
  // not a number.
  emit_browser_event(pane, "history",
                     {{"back", webkit_web_view_can_go_back(view) != FALSE},
                      {"forward", webkit_web_view_can_go_forward(view) != FALSE}});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* handler = static_cast<LoadHandler*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      handler->load_counter += 1;
      pane_load_started(*handler->status, handler->load_counter, false);
      emit_browser_event(handler->pane, "loading", {{"loading", true}});
      break;
    case WEBKIT_LOAD_REDIRECTED:
      pane_load_started(*handler->status, handler->load_counter, true);
      break;
    case WEBKIT_LOAD_COMMITTED:
      emit_history(view, handler->pane);
      break;
    case WEBKIT_LOAD_FINISHED:
      pane_load_finished(*handler->status, handler->load_counter);
      emit_browser_event(handler->pane, "loading", {{"loading", false}, {"url", view_uri(view)}});
      emit_history(view, handler->pane);
      break;
  }
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  emit_browser_event(static_cast<PaneHandler*>(data)->pane, "focus", {{"focused", true}});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  emit_browser_event(static_cast<PaneHandler*>(data)->pane, "focus", {{"focused", false}});
  return FALSE;
}

// Claims a key for the interface only when its combination is in the shortcut set; TRUE keeps the
// press from the page, FALSE passes it on. The hardware code stands for the physical key, so the
// character the layout puts on it plays no part.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* handler = static_cast<KeyHandler*>(data);
  const auto& shortcuts = app_shortcut_set();
  if (shortcuts.empty()) return FALSE;
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  const bool alt = (event->state & GDK_MOD1_MASK) != 0;
  const auto name = shortcut_name(event->hardware_keycode, ctrl, shift, alt);
  if (!name || !shortcuts.contains(*name)) return FALSE;
  // A held key repeats its press: the interface hears it once, the page not at all.
  if (!handler->held->insert(event->hardware_keycode).second) return TRUE;
  emit_browser_event(handler->pane, "key",
                     {{"code", std::string(*key_code_name(event->hardware_keycode))},
                      {"ctrl", ctrl},
                      {"shift", shift},
                      {"alt", alt}});
  return TRUE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Ends the hold, so that the next press of this key counts as new. The code is erased whether or
  // not it was a shortcut, and FALSE passes the release on to the page.
  static_cast<KeyHandler*>(data)->held->erase(event->hardware_keycode);
  return FALSE;
}

// Runs after the crash handler returned: the pane leaves only if it is still the view that ended, so a
// pane reopened under the same id meanwhile is left alone.
struct GoneJob {
  std::string pane;
  std::shared_ptr<PageLogStore> page_logs;
  GObjectRef<WebKitWebView> view;
};

gboolean remove_gone_pane(gpointer data) {
  auto* job = static_cast<GoneJob*>(data);
  auto entry = find_pane(job->pane);
  if (entry && (*entry)->web_view.get() == job->view.get()) {
    close_browser_pane(job->page_logs, job->pane);
    emit_browser_event(job->pane, "gone");
  }
  return G_SOURCE_REMOVE;
}

void delete_gone_job(gpointer data) { delete static_cast<GoneJob*>(data); }

// Copies the pane id and the store pointer into the job, because the job runs later and must not
// depend on this handler's context, which goes with the view's connections.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* handler = static_cast<CrashHandler*>(data);
  auto* job = new GoneJob{handler->pane, handler->page_logs, GObjectRef<WebKitWebView>::take_ref(view)};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, remove_gone_pane, job, delete_gone_job);
}

// Pop-ups -------------------------------------------------------------------------------------------

std::vector<GtkWidget*>& popup_windows() {
  static std::vector<GtkWidget*> windows;
  return windows;
}

void on_popup_window_destroy(GtkWidget* window, gpointer) {
  auto& windows = popup_windows();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

void on_popup_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

void on_popup_close(WebKitWebView*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// Destroys the widget first and then gives up the reference taken by g_object_ref_sink in
// on_popup_ready; the other order could free the view before the destroy.
gboolean release_popup(gpointer view) {
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// Chooses between two ends once the pop-up's window features are known. A tab-like pop-up with a
// web address becomes an "open" event for the opener's pane and its view is thrown away; anything
// else gets a window of its own. A web link with target _blank goes the first way, even though its
// default geometry fails the all-zero test, because no_features catches it.
void on_popup_ready(WebKitWebView* popup, gpointer data) {
  auto* handler = static_cast<PopupHandler*>(data);
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(popup);
  GdkRectangle geometry{0, 0, 0, 0};
  if (properties) webkit_window_properties_get_geometry(properties, &geometry);
  // WebKit reports a default geometry (100 by 100) even for a link with target _blank, so a pop-up whose
  // page named no window features (menu bar and address bar left visible, as only then they are) counts as
  // tab-like too.
  const bool no_features = properties && webkit_window_properties_get_menubar_visible(properties) &&
                           webkit_window_properties_get_locationbar_visible(properties);
  const bool tab_like = !properties || no_features ||
                        (geometry.width <= 0 && geometry.height <= 0 && geometry.x == 0 && geometry.y == 0);
  std::string address = view_uri(popup);
  // The view may have no address yet; the one from the request that created it is used then.
  if (address.empty()) address = handler->requested_url;
  if (tab_like && is_web_address(address)) {
    // Stopped here because the address goes to the interface and this view will not be shown.
    webkit_web_view_stop_loading(popup);
    emit_browser_event(handler->pane, "open", {{"url", address}});
    // Released once this handler has returned: WebKit still holds the view while it runs.
    g_object_ref_sink(popup);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, release_popup, popup, nullptr);
    return;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Each side falls back alone: a width of 300 with no height gives 300 by 640.
  gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : 520,
                              geometry.height > 0 ? geometry.height : 640);
  gtk_window_set_title(GTK_WINDOW(window), "ZOLTMIRVA");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
  // The window is passed as a bare pointer; the pop-up is its child and is destroyed along with
  // it.
  g_signal_connect(popup, "notify::title", G_CALLBACK(on_popup_title), window);
  g_signal_connect(popup, "close", G_CALLBACK(on_popup_close), window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_popup_window_destroy), nullptr);
  popup_windows().push_back(window);
  gtk_widget_show_all(window);
}

// Returning null refuses the window. A request without a user gesture ends as a "blocked" event;
// otherwise the new view is returned unshown, and on_popup_ready decides what becomes of it.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  const auto& pane = static_cast<PaneHandler*>(data)->pane;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  if (!webkit_navigation_action_is_user_gesture(action)) {
    emit_browser_event(pane, "blocked", {{"url", address}});
    return nullptr;
  }
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // WebKit requires the view returned from "create" to be related to the opener. The shared
  // content manager brings the pane's scripts and message handler along, so reports from the
  // pop-up arrive under the opener's pane id.
  GtkWidget* popup = content ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view,
                                                       "user-content-manager", content, nullptr))
                             : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr));
  // A pop-up may not open file: pages either: it gets the pane's navigation policy.
  g_signal_connect(popup, "decide-policy", G_CALLBACK(refuse_file_navigation), nullptr);
  connect_with(popup, "ready-to-show", G_CALLBACK(on_popup_ready), new PopupHandler{pane, address});
  return popup;
}

}  // namespace

bool is_file_address(std::string_view address) {
  for (const auto& point : base::code_points(address)) {
    if (base::is_unicode_white_space(point.value)) continue;
    // The offset is in bytes, as white space can take several: after one U+3000 it is 3. This
    // needs `point.bytes` to be a view into `address`.
    const auto rest = address.substr(point.bytes.data() - address.data());
    return lower_ascii(rest.substr(0, 5)) == "file:";
  }
  return false;
}

// TRUE ends the signal with the navigation ignored; FALSE leaves the decision to WebKit's default,
// which is also the answer for responses and new-window actions.
gboolean refuse_file_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_file_address(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void connect_pane_signals(WebKitWebView* web_view, const std::string& pane, std::shared_ptr<PaneStatus> status,
                          std::shared_ptr<PageLogStore> page_logs) {
  connect_with(web_view, "notify::uri", G_CALLBACK(on_uri), new PaneHandler{pane});
  connect_with(web_view, "notify::title", G_CALLBACK(on_title), new PaneHandler{pane});
  connect_with(web_view, "load-changed", G_CALLBACK(on_load_changed), new LoadHandler{pane, std::move(status)});
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(refuse_file_navigation), nullptr);
  connect_with(web_view, "create", G_CALLBACK(on_create), new PaneHandler{pane});
  connect_with(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
               new CrashHandler{pane, std::move(page_logs)});
  connect_with(web_view, "focus-in-event", G_CALLBACK(on_focus_in), new PaneHandler{pane});
  connect_with(web_view, "focus-out-event", G_CALLBACK(on_focus_out), new PaneHandler{pane});
  // One set serves both key connections; with a set each, a release would not clear the press and
  // the shortcut would work only once.
  auto held = std::make_shared<std::unordered_set<std::uint16_t>>();
  connect_with(web_view, "key-press-event", G_CALLBACK(on_key_press), new KeyHandler{pane, held});
  connect_with(web_view, "key-release-event", G_CALLBACK(on_key_release), new KeyHandler{pane, held});
}

}  // namespace zolt::browser
