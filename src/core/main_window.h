// The main window: theme, creation with its geometry, the bounds tracker and the zoom at start.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "core/app_state.h"
#include "core/window_geometry.h"
#include "platform/application.h"

namespace zolt::core {

enum class WindowTheme { Dark = 0, Light = 1, Contrast = 2 };

std::string_view theme_name(WindowTheme theme);
platform::Rgba theme_colour(WindowTheme theme);
// Sets data-theme on the document element before the page's own scripts run.
std::string theme_script(WindowTheme theme);

// The settings the window reads; a key that is missing or cannot be read stays null (or nothing).
struct WindowSettings {
  Json theme;       // "workbench.theme"
  Json zoom_level;  // "window.zoomLevel"
  std::optional<WindowBounds> bounds;  // scope "window", key "bounds"
};
WindowSettings read_window_settings(const AppState& state);
// The same, from an open connection: the start reads them before the application state exists.
WindowSettings read_window_settings(store::Connection& connection);

WindowTheme window_theme_from_setting(const Json& value);
WindowTheme load_window_theme(const AppState& state);

// The main window's last normal geometry, written on moves and resizes.
class WindowBoundsTracker {
 public:
  void seed(std::optional<WindowBounds> bounds);
  // Applies one geometry report of the window.
  void record(const platform::MainWindowGeometry& geometry);
  std::optional<WindowBounds> current() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<WindowBounds> m_bounds;
};
WindowBoundsTracker& window_bounds_tracker();

// Builds the main window on the main thread; `monitor_setting` is ZOLT_MONITOR.
Result<void> create_main_window(const std::optional<WindowBounds>& stored, WindowTheme theme,
                                const std::optional<std::string>& data_dir);

void on_window_event(std::string_view label, platform::WindowEventKind kind);

// Writes the tracked bounds under scope "window", key "bounds"; nothing when none were tracked. Silent.
void save_window_bounds(AppState& state);

// The saved zoom level (0 when unset), applied when it is not 1.
void apply_saved_zoom(const AppState& state);

}  // namespace zolt::core
