/*
 * Carries out the plugin calls the page makes, split by a key into plugin and operation, and
 * answers through the responder. Window calls act on the main GTK window, event calls register
 * listeners or broadcast, app calls read the stored identity, and dialog calls move to a thread of
 * their own. The identity sits behind a mutex, while the listener counter and the close flag are
 * atomics. The page's ready event also schedules the return of idle memory, on top of being
 * broadcast like other events.
 */
#include "platform/plugin_ops.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/heap_trim.h"
#include "base/mapped_file_trim.h"
#include "base/startup_trace.h"
#include "base/thread.h"
#include "platform/detail/gtk_main_window.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/main_thread.h"

namespace zolt::platform {

namespace {

constexpr std::chrono::milliseconds kHeapTrimAfterReady{3000};

std::mutex g_identity_mutex;
// Held under g_identity_mutex for both reading and writing, since its strings cannot be swapped
// atomically.
AppIdentity g_identity;
// Counts on across page loads, so a reloaded page does not get an id its predecessor already had.
std::atomic<std::uint64_t> g_next_listener{1};
std::atomic<bool> g_page_handles_close{false};

// What the start allocated and freed, and the code and read-only data it mapped and idle does not
// run. The mappings are read and dropped off the main loop (a few milliseconds for a thousand of them).
void return_idle_memory() {
  // This half runs on the calling thread, which is the main one when the ready event posted it;
  // only the file mappings go to the helper thread. If that thread cannot start, the pages simply
  // stay mapped, so the result is ignored.
  base::return_free_heap();
  (void)base::start_thread("zolt-idle-trim", [] {
    const base::TrimmedFiles trimmed = base::drop_idle_file_pages();
    if (!base::startup_trace_on()) return;
    base::trace_startup_step(fmt::format("idle file pages dropped ({} mappings, {} KiB)", trimmed.mappings,
                                         trimmed.bytes / 1024));
  });
}

// A missing key, a value of another type and arguments that are no object all give an empty
// string, so callers cannot tell them from text that is really empty. The checks come first
// because the lookup on a const object needs the key to exist.
std::string text_arg(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

bool bool_arg(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// Lenient on purpose of shape: without a "filters" array the list is empty, an entry without
// extensions still yields a filter, and extensions that are not strings are skipped.
std::vector<FileFilter> filters_of(const Json& options) {
  std::vector<FileFilter> filters;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return filters;
  for (const auto& item : options["filters"]) {
    FileFilter filter{text_arg(item, "name"), {}};
    if (item.is_object() && item.contains("extensions") && item["extensions"].is_array()) {
      for (const auto& ext : item["extensions"]) {
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Dialogs wait for the user, so they run on a thread of their own and post their work to the GUI.
void run_dialog(bool save, Json options, Responder responder) {
  // The responder is copied into the thread's function, not moved, so that the original can still
  // reject the call below when no thread could be started.
  auto started = base::start_thread("zolt-dialog", [save, options = std::move(options), responder]() mutable {
    if (save) {
      SaveDialogRequest request{text_arg(options, "title"), text_arg(options, "defaultPath"), filters_of(options)};
      const auto path = save_file_dialog(request);
      // A cancelled dialog is no error: the page gets null instead of a path.
      responder.resolve(path ? Json(*path) : Json());
      return;
    }
    OpenDialogRequest request{text_arg(options, "title"), bool_arg(options, "directory"),
                              bool_arg(options, "multiple"), filters_of(options)};
    const auto paths = open_file_dialog(request);
    if (paths.empty()) {
      responder.resolve(Json());
    } else if (request.multiple) {
      // The answer's shape follows the request, not the number of files: one chosen file gives
      // ["/a/b"] with "multiple" set and "/a/b" without it.
      responder.resolve(Json(paths));
    } else {
      responder.resolve(Json(paths.front()));
    }
  });
  if (!started) responder.reject(Json("the dialog could not be opened"));
}

GdkWindowEdge edge_of(const std::string& direction) {
  if (direction == "North") return GDK_WINDOW_EDGE_NORTH;
  if (direction == "South") return GDK_WINDOW_EDGE_SOUTH;
  if (direction == "West") return GDK_WINDOW_EDGE_WEST;
  if (direction == "NorthEast") return GDK_WINDOW_EDGE_NORTH_EAST;
  if (direction == "NorthWest") return GDK_WINDOW_EDGE_NORTH_WEST;
  if (direction == "SouthEast") return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (direction == "SouthWest") return GDK_WINDOW_EDGE_SOUTH_WEST;
  // Reached by "East" and also by an unknown or empty direction.
  return GDK_WINDOW_EDGE_EAST;
}

// Branches that return a value resolve and leave at once; those that only act fall through to the
// shared null answer at the end. A new query branch must therefore return, or the call would be
// answered twice.
void window_operation(std::string_view op, const Json& args, Responder& responder) {
  GtkWindow* window = window_ops::main_gtk_window();
  if (!window) {
    responder.reject(Json("window not found"));
    return;
  }
  // GTK starts a move or resize from the button, root coordinates and time of a real press. The
  // page's call carries none of these, so the last press recorded by the window is used.
  const auto pointer = window_ops::last_press();
  if (op == "minimize") {
    gtk_window_iconify(window);
  } else if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (op == "close") {
    // Asks for the window to close the way its close button does, so a delete-event handler can
    // still step in; "destroy" below goes past that.
    gtk_window_close(window);
  } else if (op == "destroy") {
    gtk_widget_destroy(GTK_WIDGET(window));
  } else if (op == "set_title") {
    gtk_window_set_title(window, text_arg(args, "value").c_str());
  } else if (op == "start_dragging") {
    gtk_window_begin_move_drag(window, static_cast<gint>(pointer.button), pointer.x_root, pointer.y_root, pointer.time);
  } else if (op == "start_resize_dragging") {
    gtk_window_begin_resize_drag(window, edge_of(text_arg(args, "value")), static_cast<gint>(pointer.button),
                                 pointer.x_root, pointer.y_root, pointer.time);
  } else if (op == "is_maximized") {
    responder.resolve(Json(static_cast<bool>(gtk_window_is_maximized(window))));
    return;
  } else if (op == "is_minimized") {
    // The GdkWindow is null until the widget is realized, and the answer is then false.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    responder.resolve(Json(gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0));
    return;
  } else if (op == "is_visible") {
    responder.resolve(Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))));
    return;
  } else if (op == "is_focused") {
    responder.resolve(Json(static_cast<bool>(gtk_window_is_active(window))));
    return;
  } else if (op == "is_decorated") {
    responder.resolve(Json(static_cast<bool>(gtk_window_get_decorated(window))));
    return;
  } else if (op == "title") {
    const char* title = gtk_window_get_title(window);
    responder.resolve(Json(title ? title : ""));
    return;
  } else if (op == "scale_factor") {
    responder.resolve(Json(gtk_widget_get_scale_factor(GTK_WIDGET(window))));
    return;
  } else if (op == "inner_size" || op == "outer_size") {
    // GTK measures in logical pixels while the answer is in device pixels: 1280x800 at scale 2 is
    // reported as 2560x1600. Positions below are converted the same way.
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    responder.resolve(Json{{"width", width * scale}, {"height", height * scale}});
    return;
  } else if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    responder.resolve(Json{{"x", x * scale}, {"y", y * scale}});
    return;
  } else {
    responder.reject(Json(fmt::format("plugin:window|{} is not supported", op)));
    return;
  }
  responder.resolve(Json());
}

// The page's own start-up marks, put on the process's clock: the page sends its clock's reading
// with them, and the call takes about a millisecond to arrive.
void trace_page_marks(const Json& payload) {
  if (!base::startup_trace_on() || !payload.is_object()) return;
  const auto now = payload.find("now");
  const auto marks = payload.find("marks");
  if (now == payload.end() || !now->is_number() || marks == payload.end() || !marks->is_array()) return;
  // The difference between the two clocks at arrival. If the process is at 900 ms and the page
  // sent now = 400, the offset is 500, and a mark at t = 150 is printed as 650.
  const double offset = base::ms_since_process_start() - now->get<double>();
  for (const auto& mark : *marks) {
    // One malformed mark is skipped without losing the rest.
    if (!mark.is_object() || !mark.contains("name") || !mark["name"].is_string() || !mark.contains("t") ||
        !mark["t"].is_number()) {
      continue;
    }
    std::fprintf(stderr, "zolt-trace %8.1f page %s\n", offset + mark["t"].get<double>(),
                 mark["name"].get<std::string>().c_str());
  }
}

}  // namespace

bool page_handles_close() { return g_page_handles_close; }

void forget_page_close_handler() { g_page_handles_close = false; }

void set_app_identity(AppIdentity identity) {
  std::lock_guard lock(g_identity_mutex);
  g_identity = std::move(identity);
}

void run_plugin_operation(std::string_view key, const Json& args, Responder responder) {
  const auto bar = key.find('|');
  // Seven is the length of "plugin:". In "plugin:window|minimize" the bar is at 13, so 13 - 7 = 6
  // characters give "window" and the rest after the bar is "minimize". Without a bar both parts
  // stay empty and the call ends in the rejection at the bottom. The key must have at least seven
  // characters, as substr throws past the end.
  const std::string_view plugin = key.substr(7, bar == std::string_view::npos ? 0 : bar - 7);
  const std::string_view op = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
  if (plugin == "window") {
    window_operation(op, args, responder);
    return;
  }
  if (plugin == "event") {
    if (op == "listen") {
      // Set before the answer goes out, so the close request is already the page's by the time it
      // learns that it is listening.
      if (text_arg(args, "event") == kCloseRequestedEvent) g_page_handles_close = true;
      responder.resolve(Json(g_next_listener.fetch_add(1)));
    } else if (op == "emit" || op == "emit_to") {
      // The start-up benchmark times the page up to its interactive workbench.
      if (text_arg(args, "event") == kWorkbenchReadyEvent) {
        if (std::getenv("ZOLT_REPORT_FIRST_CALL")) std::fprintf(stderr, "zolt-workbench-ready\n");
        // A missing payload becomes null, which trace_page_marks ignores.
        trace_page_marks(args.is_object() && args.contains("payload") ? args["payload"] : Json());
        // What the start allocated and freed goes back once the folder's first listings and git status
        // are in (they follow the ready page by a second or so).
        post_to_main_thread_after(kHeapTrimAfterReady, return_idle_memory);
      }
      emit_event(text_arg(args, "event"), args.is_object() && args.contains("payload") ? args["payload"] : Json());
      responder.resolve(Json());
    } else {
      // Other event operations are acknowledged with null and change nothing here.
      responder.resolve(Json());
    }
    return;
  }
  if (plugin == "app") {
    // Held until the answer has been given, so nothing that resolve runs may call
    // set_app_identity: the mutex is not recursive.
    std::lock_guard lock(g_identity_mutex);
    if (op == "version") return responder.resolve(Json(g_identity.version));
    if (op == "name") return responder.resolve(Json(g_identity.name));
    if (op == "identifier") return responder.resolve(Json(g_identity.identifier));
    if (op == "supports_multiple_windows") return responder.resolve(Json(false));
    if (op == "framework_version") return responder.resolve(Json(fmt::format("{}", g_identity.version)));
    return responder.resolve(Json());
  }
  if (plugin == "dialog") {
    // Without options the dialog still opens, with empty texts, no filters and both switches off.
    const Json options = args.is_object() && args.contains("options") ? args["options"] : Json::object();
    run_dialog(op == "save", options, std::move(responder));
    return;
  }
  if (plugin == "resources") return responder.resolve(Json());
  responder.reject(Json(fmt::format("{} is not supported", key)));
}

}  // namespace zolt::platform
