// The desktop's system tray: one interface for the tray icons the program shows, a real one on the
// application-indicator library (loaded at run time, so the program runs where it is missing) and a
// slot for the one in use, which tests fill with a recording fake.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::platform {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
};

enum class TrayIconEvent { LeftClick, Other };

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  // Called on the GUI main thread with the chosen item's id.
  std::function<void(std::string_view item_id)> on_menu;
  // Called on the GUI main thread for clicks on the icon itself (where the desktop reports them).
  std::function<void(TrayIconEvent)> on_icon;
};

// Every method may be called from any thread; an implementation that needs the GUI thread carries the
// work over itself and waits for it.
class Tray {
 public:
  virtual ~Tray() = default;
  // Builds and shows the icon; the error text when the tray, the menu or the icon cannot be built.
  virtual std::expected<void, std::string> create(const TrayIconSpec& spec) = 0;
  virtual bool exists(std::string_view id) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view id, const std::string& text) = 0;
  virtual std::expected<void, std::string> set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) = 0;
  // Takes the icon out of the desktop's tray and drops it; nothing when it does not exist.
  virtual void remove(std::string_view id) = 0;
};

// The tray on libayatana-appindicator3, opened with dlopen at the first icon; when the library is missing
// every create answers why.
std::shared_ptr<Tray> make_indicator_tray();

// The tray in use (the indicator tray unless one was installed).
std::shared_ptr<Tray> app_tray();
// Installs the tray to use (tests install a fake); answers the previous one.
std::shared_ptr<Tray> set_app_tray(std::shared_ptr<Tray> tray);

}  // namespace zolt::platform
