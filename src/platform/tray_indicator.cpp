// The tray on libayatana-appindicator3. The library is opened with dlopen when the first icon is built,
// so the program neither links against it nor needs it installed; without it no icon can be made.
// Indicators report no clicks on the icon itself, so the menu is the way back there.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/main_thread.h"
#include "platform/tray.h"

namespace zolt::platform {

namespace {

// The library's own values (app-indicator.h).
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;
// Longest wait of set_tooltip and set_menu for the GUI thread; create waits without a limit and
// remove does not wait at all.
constexpr auto kMainThreadWait = std::chrono::seconds(5);

// Entry points looked up by name in the opened library. Indicators travel as void* and the
// signatures are written out by hand, so the compiler cannot compare them with the library's own;
// a change here must match its C interface.
struct IndicatorLibrary {
  void* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
};

template <typename Fn>
bool load_symbol(void* library, const char* name, Fn& slot) {
  // dlsym gives an untyped address, and the cast takes its type from the slot it fills. A name the
  // library lacks leaves the slot null.
  slot = reinterpret_cast<Fn>(::dlsym(library, name));
  return slot != nullptr;
}

// Opened once per process; kept open for the program's life.
std::expected<const IndicatorLibrary*, std::string> indicator_library() {
  // The static's initialiser runs once, even when threads race to the first call, and a failure is
  // remembered like a success: a library installed later is found only after a restart.
  static const std::expected<const IndicatorLibrary*, std::string> loaded =
      []() -> std::expected<const IndicatorLibrary*, std::string> {
    void* library = nullptr;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library) break;
    }
    if (!library) return std::unexpected(std::string("no system tray: libayatana-appindicator3 is not installed"));
    auto* symbols = new IndicatorLibrary();
    // The table is handed out only when all four lookups succeeded, so callers use its pointers
    // without null checks.
    if (!load_symbol(library, "app_indicator_new", symbols->create) ||
        !load_symbol(library, "app_indicator_set_status", symbols->set_status) ||
        !load_symbol(library, "app_indicator_set_menu", symbols->set_menu) ||
        !load_symbol(library, "app_indicator_set_title", symbols->set_title)) {
      delete symbols;
      return std::unexpected(std::string("no system tray: libayatana-appindicator3 lacks the functions it needs"));
    }
    return symbols;
  }();
  return loaded;
}

// The handler is shared because set_menu builds later menus with it, and because menu items still
// alive after the icon left the table must be able to call it.
struct Icon {
  void* indicator = nullptr;
  std::shared_ptr<std::function<void(std::string_view)>> on_menu;
};

// Signal handler of a menu item; `data` is the item's own heap copy of the shared handler. Both
// the pointer and the function inside are tested, since a spec without on_menu stores an empty
// std::function, and calling that would throw.
void on_item_activated(GtkMenuItem* item, gpointer data) {
  const auto* handler = static_cast<std::shared_ptr<std::function<void(std::string_view)>>*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zolt-item-id"));
  if (*handler && **handler && id) (**handler)(id);
}

// GLib calls this when a connection goes away, as when its item is destroyed. Each connection got
// its own allocation in build_menu, so each is deleted once.
void free_handler(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<std::function<void(std::string_view)>>*>(data);
}

// Creates GTK widgets, so it must run on the GUI thread; both callers reach it from work handed to
// that thread.
GtkMenu* build_menu(const std::vector<TrayMenuItem>& items,
                    const std::shared_ptr<std::function<void(std::string_view)>>& on_menu) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget =
        item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.separator) {
      // The item keeps its own copy of the id, freed with it, because the vector it came from may
      // be gone when the user clicks.
      g_object_set_data_full(G_OBJECT(widget), "zolt-item-id", g_strdup(item.id.c_str()), g_free);
      gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activated),
                            new std::shared_ptr<std::function<void(std::string_view)>>(on_menu), free_handler,
                            GConnectFlags{});
    }
    // GTK 3 widgets start hidden; without this the entry would be missing from the menu.
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return GTK_MENU(menu);
}

std::string icon_name() {
  // GTK answers null when no default icon name was set, and a std::string must not be built from
  // null.
  const gchar* name = gtk_window_get_default_icon_name();
  return name && *name ? name : "";
}

class IndicatorTray : public Tray {
 public:
  std::expected<void, std::string> create(const TrayIconSpec& spec) override {
    // Waited for without a limit, so an icon is never built after its caller reported that it failed.
    auto done = main_thread_call([this, &spec] { return create_on_main(spec); }, std::nullopt);
    // There are two layers of failure: an empty `done` means no result came back, while an error
    // inside it is the text from create_on_main. The unlimited wait is also what lets the lambda
    // hold `spec` by reference.
    if (!done) return std::unexpected(std::string("the tray icon could not be built"));
    return *done;
  }

  bool exists(std::string_view id) override {
    std::lock_guard lock(m_mutex);
    return m_icons.find(id) != m_icons.end();
  }

  std::expected<void, std::string> set_tooltip(std::string_view id, const std::string& text) override {
    // The id and text are captured as copies because this wait can end early, and work that
    // outlasts it must not refer to the caller's strings.
    auto done = main_thread_call(
        [this, key = std::string(id), text]() -> std::expected<void, std::string> {
          std::lock_guard lock(m_mutex);
          // Looked up on the GUI thread, not before the handover, as the icon may be removed in
          // between. A found entry proves that the library was loaded, so its pointer is used
          // unchecked afterwards.
          const auto found = m_icons.find(key);
          if (found == m_icons.end()) return std::unexpected(std::string("no such tray icon"));
          (*indicator_library())->set_title(found->second.indicator, text.c_str());
          return {};
        },
        kMainThreadWait);
    if (!done) return std::unexpected(std::string("the tray did not answer in time"));
    return *done;
  }

  std::expected<void, std::string> set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) override {
    auto done = main_thread_call(
        [this, key = std::string(id), menu]() -> std::expected<void, std::string> {
          std::lock_guard lock(m_mutex);
          // The new menu gets the handler stored at creation, so replacing the items leaves the
          // callback unchanged.
          const auto found = m_icons.find(key);
          if (found == m_icons.end()) return std::unexpected(std::string("no such tray icon"));
          (*indicator_library())->set_menu(found->second.indicator, build_menu(menu, found->second.on_menu));
          return {};
        },
        kMainThreadWait);
    if (!done) return std::unexpected(std::string("the tray did not answer in time"));
    return *done;
  }

  void remove(std::string_view id) override {
    // Gone from the table at once, so a new icon of the same id can be made right after; the desktop's
    // side is taken down on the GUI thread without waiting for it (leaving background mode never waits).
    Icon icon;
    {
      std::lock_guard lock(m_mutex);
      const auto found = m_icons.find(id);
      if (found == m_icons.end()) return;
      // Copied out before the erase, which destroys the entry. Finding and erasing under one lock
      // means that only one of two racing calls gets the indicator and later releases it.
      icon = found->second;
      m_icons.erase(found);
    }
    post_to_main_thread([indicator = icon.indicator] {
      (*indicator_library())->set_status(indicator, kStatusPassive);
      g_object_unref(G_OBJECT(indicator));
    });
  }

 private:
  // Runs on the GUI thread, and holds the lock from the duplicate check to the insertion so that
  // no other call sees a half-built icon.
  std::expected<void, std::string> create_on_main(const TrayIconSpec& spec) {
    const auto library = indicator_library();
    if (!library) return std::unexpected(library.error());
    std::lock_guard lock(m_mutex);
    // An id already in the table counts as success: the existing icon keeps its tooltip, menu and
    // handler, and the new spec is not applied.
    if (m_icons.contains(spec.id)) return {};
    void* indicator = (*library)->create(spec.id.c_str(), icon_name().c_str(), kCategoryApplicationStatus);
    if (!indicator) return std::unexpected(std::string("the tray icon could not be built"));
    // The handler is copied out of the spec, which belongs to the caller and may be gone by the
    // first click. Title and menu are set before the status makes the icon visible.
    Icon icon{indicator, std::make_shared<std::function<void(std::string_view)>>(spec.on_menu)};
    (*library)->set_title(indicator, spec.tooltip.c_str());
    (*library)->set_menu(indicator, build_menu(spec.menu, icon.on_menu));
    (*library)->set_status(indicator, kStatusActive);
    m_icons.emplace(spec.id, std::move(icon));
    return {};
  }

  std::mutex m_mutex;
  // std::less<> lets find take a string_view without building a std::string first.
  std::map<std::string, Icon, std::less<>> m_icons;
};

std::mutex g_tray_lock;
std::shared_ptr<Tray> g_tray;

}  // namespace

std::shared_ptr<Tray> make_indicator_tray() {
  return std::make_shared<IndicatorTray>();
}

std::shared_ptr<Tray> app_tray() {
  std::lock_guard lock(g_tray_lock);
  // Covers the first use and also a null tray passed to set_app_tray. Making the indicator tray is
  // cheap, as the library is opened only at the first create.
  if (!g_tray) g_tray = make_indicator_tray();
  return g_tray;
}

std::shared_ptr<Tray> set_app_tray(std::shared_ptr<Tray> tray) {
  std::lock_guard lock(g_tray_lock);
  // The previous tray may be null when none was made yet; handing it back later restores the
  // earlier state.
  return std::exchange(g_tray, std::move(tray));
}

}  // namespace zolt::platform
