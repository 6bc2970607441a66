// Background mode: the main window hidden, an icon in the desktop's tray with a status line that a
// thread keeps current, and the way back (tray menu, icon click, a second start).
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/app_state.h"
#include "platform/tray.h"
#include "terminals/terminal_info.h"

namespace zolt::core {

inline constexpr std::string_view kBackgroundIconId = "zolt-background";

// The main window as background mode needs it.
class MainWindowControl {
 public:
  virtual ~MainWindowControl() = default;
  virtual bool exists() = 0;
  // Hides the window and waits for it; the framework's error text on failure.
  virtual std::expected<void, std::string> hide() = 0;
  // Shows and unminimises the window, focusing it when asked; does not wait.
  virtual void show(bool focus) = 0;
};

// The real main window, through the GUI thread.
std::shared_ptr<MainWindowControl> gtk_main_window_control();

// "ZOLTMIRVA: 1 agent and 2 terminals running" from the terminals and the running stream sessions.
std::string tray_status_text(const std::vector<terminals::TerminalInfo>& terminals, std::size_t running_sessions);
// The status line of the state's terminals and sessions (each table read under its own lock, one after
// the other); the function keeps only the tables, so the status thread may call it at any time.
std::function<std::string()> tray_status_source(AppState& state);

// The icon's menu: the disabled status line, a separator, "Open ZOLTMIRVA" and "Quit ZOLTMIRVA".
std::vector<platform::TrayMenuItem> tray_menu(const std::string& status);

class BackgroundMode : public std::enable_shared_from_this<BackgroundMode> {
 public:
  BackgroundMode(std::shared_ptr<platform::Tray> tray, std::shared_ptr<MainWindowControl> window,
                 int status_interval_ms = 2000);

  // app_to_background: saves the geometry, shows the icon, hides the window and starts the status thread.
  // `status` computes the status line (any thread); `save_bounds` writes the window's geometry.
  Result<void> to_background(std::function<std::string()> status, const std::function<void()>& save_bounds);
  // app_in_background: on, and the icon exists.
  bool in_background();
  // leave_background: clears the mode, then takes the icon away and shows the window; does not wait.
  void leave();

  void on_menu(std::string_view item_id);
  void on_icon(platform::TrayIconEvent event);

  bool status_thread_running() const { return m_status_thread_running.load(); }
  std::string last_status();

 private:
  void status_loop(std::function<std::string()> status);

  std::shared_ptr<platform::Tray> m_tray;
  std::shared_ptr<MainWindowControl> m_window;
  int m_interval_ms;
  std::atomic<bool> m_in_background{false};
  std::atomic<bool> m_status_thread_running{false};
  std::mutex m_last_status_lock;
  std::string m_last_status;
};

// The program's one background mode (the indicator tray and the real window unless one was installed).
std::shared_ptr<BackgroundMode> app_background();
// Installs the background mode to use (tests install one on fakes); answers the previous one.
std::shared_ptr<BackgroundMode> set_app_background(std::shared_ptr<BackgroundMode> mode);

}  // namespace zolt::core
