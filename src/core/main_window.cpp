/*
 * Builds the main window from saved settings and follows its geometry so that the next run can
 * restore it. The bounds read from the database seed one process-wide tracker, move and resize
 * events update it, and save_window_bounds writes it back. The theme setting becomes an enum
 * value, from which the window's background colour and the page's start script are derived.
 * Seeding has to come before the window's first events, or the stored bounds would overwrite newer
 * ones.
 */
#include "core/main_window.h"

#include <cmath>
#include <cstdlib>

#include "base/unicode.h"
#include "core/page_compositing.h"
#include "core/single_instance.h"
#include "store/database.h"
#include "store/settings.h"

namespace zolt::core {

// These names are also the values window_theme_from_setting compares with, so both must change
// together. An enum value outside the three cases falls to dark.
std::string_view theme_name(WindowTheme theme) {
  switch (theme) {
    case WindowTheme::Light:
      return "zolt-light";
    case WindowTheme::Contrast:
      return "zolt-contrast";
    case WindowTheme::Dark:
      break;
  }
  return "zolt-dark";
}

platform::Rgba theme_colour(WindowTheme theme) {
  switch (theme) {
    case WindowTheme::Light:
      return {248, 248, 248, 255};
    case WindowTheme::Contrast:
      return {0, 0, 0, 255};
    case WindowTheme::Dark:
      break;
  }
  return {24, 24, 24, 255};
}

// The script may run before the document element exists. It then observes the document until the
// element appears, sets the attribute and disconnects. The name is pasted unescaped between single
// quotes, so a theme name must hold no quote or backslash.
std::string theme_script(WindowTheme theme) {
  return std::string(
             "(function(t){var d=document;function a(){if(d.documentElement){d.documentElement.setAttribute('data-"
             "theme',t);return true}return false}if(!a()){new MutationObserver(function(_,o){if(a())o.disconnect()})."
             "observe(d,{childList:true})}})('") +
         std::string(theme_name(theme)) + "');";
}

// Without a database the result is all defaults, which lead to the dark theme, zoom level 0 and no
// stored bounds.
WindowSettings read_window_settings(const AppState& state) {
  if (!state.db) return {};
  // Each read holds the database only for itself.
  auto connection = state.db->lock();
  return read_window_settings(*connection);
}

// The two scopes are loaded independently, so a failure in one still leaves the values of the
// other.
WindowSettings read_window_settings(store::Connection& connection) {
  WindowSettings settings;
  // A failed read counts as no settings.
  if (auto user = store::settings_load(connection, "user")) {
    if (auto theme = user->find("workbench.theme"); theme != user->end()) settings.theme = theme->second;
    if (auto zoom = user->find("window.zoomLevel"); zoom != user->end()) settings.zoom_level = zoom->second;
  }
  if (auto window = store::settings_load(connection, "window")) {
    if (auto bounds = window->find("bounds"); bounds != window->end()) {
      settings.bounds = window_bounds_from_json(bounds->second);
    }
  }
  return settings;
}

void save_window_bounds(AppState& state) {
  // This is a copy taken under the tracker's own lock, which is released before the database is
  // locked, so the two locks are never held together here.
  const auto bounds = window_bounds_tracker().current();
  if (!bounds || !state.db) return;
  auto connection = state.db->lock();
  (void)store::settings_store(*connection, "window", "bounds", window_bounds_to_json(*bounds));
}

// The type is tested before the text is taken, since get<std::string> throws on any other kind of
// value. Null, other types and unknown names all give dark.
WindowTheme window_theme_from_setting(const Json& value) {
  if (value.is_string() && value.get<std::string>() == "zolt-contrast") return WindowTheme::Contrast;
  if (value.is_string() && value.get<std::string>() == "zolt-light") return WindowTheme::Light;
  return WindowTheme::Dark;
}

WindowTheme load_window_theme(const AppState& state) { return window_theme_from_setting(read_window_settings(state).theme); }

void WindowBoundsTracker::seed(std::optional<WindowBounds> bounds) {
  std::lock_guard lock(m_mutex);
  m_bounds = bounds;
}

// A maximized report sets only the flag and keeps the earlier rectangle: a window of 1200 by 800
// that is maximized stays recorded as 1200 by 800 with maximized true, so its normal size
// survives. The next normal report replaces the rectangle and clears the flag. If nothing was
// recorded before, a maximized report is dropped.
void WindowBoundsTracker::record(const platform::MainWindowGeometry& geometry) {
  std::lock_guard lock(m_mutex);
  if (geometry.minimized) return;
  if (geometry.maximized) {
    if (m_bounds) m_bounds->maximized = true;
    return;
  }
  m_bounds = WindowBounds{geometry.x, geometry.y, geometry.width, geometry.height, false};
}

std::optional<WindowBounds> WindowBoundsTracker::current() const {
  std::lock_guard lock(m_mutex);
  return m_bounds;
}

WindowBoundsTracker& window_bounds_tracker() {
  static WindowBoundsTracker tracker;
  return tracker;
}

Result<void> create_main_window(const std::optional<WindowBounds>& stored, WindowTheme theme,
                                const std::optional<std::string>& data_dir) {
  std::vector<MonitorRect> monitors;
  for (const auto& m : platform::list_monitors()) monitors.push_back({m.scale, m.x, m.y, m.width, m.height, m.primary});
  std::optional<std::string> monitor_setting;
  // A value that is not UTF-8 is treated as if the variable were unset.
  if (const char* value = std::getenv("ZOLT_MONITOR"); value && base::is_valid_utf8(value)) monitor_setting = value;
  const char* background = std::getenv("ZOLT_BACKGROUND");
  const Placement placement = place_main_window(monitors, stored, monitor_setting);
  platform::MainWindowOptions options;
  options.title = "ZOLTMIRVA";
  options.background = theme_colour(theme);
  options.init_script = theme_script(theme);
  options.data_dir = data_dir;
  options.gpu_compositing = page_composited();
  // Only the exact value "1" creates the window hidden; any other value leaves it visible.
  options.visible = !(background && std::string_view(background) == "1");
  options.placement = {placement.position, placement.width, placement.height, placement.maximized};
  auto created = platform::create_main_window(options);
  if (!created) return std::unexpected(AppError::internal(created.error()));
  return {};
}

void on_window_event(std::string_view label, platform::WindowEventKind kind) {
  if (label != "main") return;
  if (kind == platform::WindowEventKind::Destroyed) {
    // Later starts must not knock at a window that is gone.
    if (auto state = platform::app_states().get<AppState>()) release_instance(state->data_dir);
    return;
  }
  if (kind != platform::WindowEventKind::Moved && kind != platform::WindowEventKind::Resized) return;
  // The geometry is asked of the platform at this moment, as the event itself brings only its
  // kind; without an answer the tracker keeps what it had.
  if (const auto geometry = platform::main_window_geometry()) window_bounds_tracker().record(*geometry);
}

// Needs the main view to exist already, so it runs after create_main_window. A level that is
// missing or not a number is read as 0.
void apply_saved_zoom(const AppState& state) {
  const Json level = read_window_settings(state).zoom_level;
  const double factor = zoom_factor_for_level(level.is_number() ? level.get<double>() : 0.0);
  if (factor != 1.0) (void)platform::set_main_view_zoom(factor);
}

}  // namespace zolt::core
