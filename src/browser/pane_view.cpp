/*
 * Builds and tears down panes on the GTK main thread. The first pane moves the window's own page
 * into an overlay; each new pane then gets a web view on its profile's shared context, inside an
 * event box that lies over that page. The rectangle attached to the box is what the overlay's
 * position handler reads at layout, and the box stays unshown until it is placed. A pane is
 * recorded in both the pane table and the status map, and closing takes it out of both. Contexts
 * and the overlay are kept once made.
 */
#include "browser/pane_view.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "browser/page_reporter_script.h"
#include "browser/pane_signals.h"
#include "browser/pane_table.h"
#include "browser/window_box.h"

namespace zolt::browser {

namespace {

constexpr const char* kPlaceKey = "zolt-place";

std::unordered_map<std::string, GObjectRef<WebKitWebContext>>& profile_contexts() {
  static std::unordered_map<std::string, GObjectRef<WebKitWebContext>> contexts;
  return contexts;
}

// The overlay asks where each child goes; a pane's container carries its rectangle.
gboolean place_overlay_child(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer) {
  // A child without a rectangle answers FALSE, which leaves its place to GtkOverlay's own rule.
  const auto* rect = static_cast<const PaneRect*>(g_object_get_data(G_OBJECT(child), kPlaceKey));
  if (!rect) return FALSE;
  allocation->x = rect->x;
  allocation->y = rect->y;
  allocation->width = rect->width;
  allocation->height = rect->height;
  return TRUE;
}

// Moves the main window's page into a new overlay in the page's place in its box.
std::expected<void, std::string> make_main_overlay() {
  auto box = window_gtk_box();
  if (!box) return std::unexpected(box.error());
  GList* children = gtk_container_get_children(GTK_CONTAINER(*box));
  GtkWidget* page = nullptr;
  int position = 0;
  // The index is kept so that the overlay can take the page's exact slot: as the second child the
  // page has position 1, and the overlay, packed at the end, is moved back to 1.
  for (GList* item = children; item; item = item->next, ++position) {
    if (WEBKIT_IS_WEB_VIEW(item->data)) {
      page = GTK_WIDGET(item->data);
      break;
    }
  }
  g_list_free(children);
  if (!page) return std::unexpected(std::string("the window's page was not found"));
  // Removing the page from the box drops the box's reference; this one keeps the view alive until
  // the overlay has it.
  auto held_page = GObjectRef<WebKitWebView>::take_ref(WEBKIT_WEB_VIEW(page));
  // Must be read before the move, since taking a widget out of its window loses its focus.
  const bool had_focus = gtk_widget_has_focus(page);
  GtkWidget* overlay = gtk_overlay_new();
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(place_overlay_child), nullptr);
  gtk_container_remove(GTK_CONTAINER(*box), page);
  gtk_container_add(GTK_CONTAINER(overlay), page);
  gtk_box_pack_start(*box, overlay, TRUE, TRUE, 0);
  gtk_box_reorder_child(*box, overlay, position);
  gtk_widget_show(overlay);
  gtk_widget_show(page);
  if (had_focus) gtk_widget_grab_focus(page);
  // Stored only after every step has worked. Both failures above return before a widget is moved,
  // so a later pane can simply try again.
  main_overlay() = MainOverlay{GObjectRef<GtkOverlay>::take_ref(GTK_OVERLAY(overlay)), std::move(held_page)};
  return {};
}

std::string downloads_folder_for(const std::optional<std::string>& asked) {
  if (asked) return *asked;
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return std::string(g_get_home_dir()) + "/Downloads";
}

std::expected<void, std::string> make_private_folder(const std::string& folder) {
  // The folder holds the profile's cookies and storage: only the user may read it.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || g_chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(fmt::format("the browser's profile folder cannot be made: {}", std::strerror(errno)));
  }
  return {};
}

void add_pane_page_reporter(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, "zoltReport");
  const std::string source(page_reporter_script());
  // The two null lists set no address filter, so the script runs in every frame of every page,
  // ahead of the page's own scripts.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void delete_rect(gpointer rect) { delete static_cast<PaneRect*>(rect); }

}  // namespace

std::string profile_conflict_text(const std::string& pane, const std::string& has, const std::string& asked) {
  return fmt::format("the Browser pane {} is open with the profile {}, not {}", pane, has, asked);
}

std::expected<WebKitWebContext*, std::string> profile_context(const std::string& profile,
                                                              const std::string& browser_folder,
                                                              const std::optional<std::string>& downloads_folder) {
  auto& contexts = profile_contexts();
  // A cached context is returned as it is: the folders passed on later calls are ignored, so the
  // first call for a profile fixes where its downloads go. A failed attempt is not cached and is
  // made afresh next time.
  if (const auto found = contexts.find(profile); found != contexts.end()) return found->second.get();
  const std::string folder = browser_folder + "/" + profile;
  // The parent comes first, by itself, so that its mode is narrowed too and not just that of the
  // profile's folder.
  if (auto made = make_private_folder(browser_folder); !made) return std::unexpected(made.error());
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  const std::string data = folder + "/data";
  const std::string cache = folder + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // WebKit keeps cookies in memory only unless a storage file is set.
  if (WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager)) {
    webkit_cookie_manager_set_persistent_storage(cookies, (folder + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // A context of its own, with no custom schemes: pages here can never reach the command endpoint.
  auto context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  attach_context_services(context.get(), downloads_folder_for(downloads_folder));
  // The caller gets a borrowed pointer; the reference stays in the map, from which nothing is
  // erased.
  WebKitWebContext* raw = context.get();
  contexts.emplace(profile, std::move(context));
  return raw;
}

std::expected<ViewMade, std::string> create_browser_view(const PaneViewRequest& request) {
  // An open pane is never rebuilt or switched to another profile. The mismatch is an ordinary
  // result, not an error, and the caller has to check for it.
  if (const auto existing = find_pane(request.pane)) {
    return (*existing)->profile == request.profile ? ViewMade::Existing : ViewMade::OtherProfile;
  }
  if (!main_overlay()) {
    if (auto made = make_main_overlay(); !made) return std::unexpected(made.error());
  }
  auto context = profile_context(request.profile, request.browser_folder, request.downloads_folder);
  if (!context) return std::unexpected(context.error());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_pane_page_reporter(content);
  auto view = GObjectRef<WebKitWebView>::take_ref(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager", content, nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(view.get());
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Refuses windows that scripts open without a user gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

  auto container = GObjectRef<GtkWidget>::take_ref(gtk_event_box_new());
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(container.get()), TRUE);
  // Keeps the box's own window below the web view, so the view gets the input first.
  gtk_event_box_set_above_child(GTK_EVENT_BOX(container.get()), FALSE);
  // The box owns the rectangle and frees it through delete_rect when it is replaced or the box is
  // destroyed. The starting 1 by 1 matches the default of PaneEntry::applied; keep the two equal.
  g_object_set_data_full(G_OBJECT(container.get()), kPlaceKey, new PaneRect{0, 0, 1, 1}, delete_rect);
  gtk_container_add(GTK_CONTAINER(container.get()), GTK_WIDGET(view.get()));
  gtk_widget_show(GTK_WIDGET(view.get()));
  GtkOverlay* overlay = main_overlay()->overlay.get();
  gtk_overlay_add_overlay(overlay, container.get());
  // Without pass-through, input over the pane does not fall to the main page beneath it.
  gtk_overlay_set_overlay_pass_through(overlay, container.get(), FALSE);
  // The container stays unshown: the pane is invisible until it is placed.

  auto status = std::make_shared<PaneStatus>();
  // Connected before the pane can be found in the table, so that its first load is already counted
  // in the status.
  connect_pane_signals(view.get(), request.pane, status, request.page_logs);
  pane_status_put(request.pane, status);
  PaneEntry entry;
  entry.web_view = view;
  entry.container = container;
  entry.status = status;
  entry.profile = request.profile;
  pane_table().insert_or_assign(request.pane, std::move(entry));
  attach_page_services(PaneAttach{request.pane, view.get(), content, request.page_logs});
  // The view holds its own reference to the content manager, so only the creating one is dropped.
  g_object_unref(content);
  return ViewMade::Made;
}

void close_browser_pane(const std::shared_ptr<PageLogStore>& page_logs, const std::string& pane) {
  // Runs before the lookup, so services are detached even for an id that has no entry.
  detach_page_services(page_logs, pane);
  // The entry leaves the table before any widget is touched: handlers run by the steps below no
  // longer find the pane, while the local entry keeps its view alive to the end of the function.
  auto node = pane_table().extract(pane);
  if (node.empty()) return;
  PaneEntry entry = std::move(node.mapped());
  pane_status_remove_if_same(pane, entry.status);
  // Asked before the removal, which would clear the focus; the main page gets the keyboard only
  // once the container is gone.
  const bool had_focus = gtk_widget_has_focus(GTK_WIDGET(entry.web_view.get()));
  webkit_web_view_stop_loading(entry.web_view.get());
  if (main_overlay()) {
    gtk_container_remove(GTK_CONTAINER(main_overlay()->overlay.get()), entry.container.get());
  }
  if (had_focus) focus_main_page();
  // The entry's references go here; the view and its handlers with them.
}

void close_all_panes(const std::shared_ptr<PageLogStore>& page_logs) {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : pane_table()) ids.push_back(id);
  for (const auto& id : ids) close_browser_pane(page_logs, id);
}

bool pane_view_exists(const std::string& pane) { return pane_table().contains(pane); }

}  // namespace zolt::browser
