// The application framework on GTK 3 and WebKitGTK: the event loop with its hooks, the main window
// and its web view, the asset scheme and the command bridge.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/invoke.h"
#include "platform/state_store.h"

namespace zolt::platform {

// The window and page a call comes from, for the access list.
struct CallerInfo {
  bool local = true;
  std::string url;
  std::string webview_label;
  std::string window_label;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class WindowEventKind { Moved, Resized, Destroyed, CloseRequested, Focused };
enum class RunEventKind { Ready, ExitRequested, Exit };

struct FrameworkHooks {
  // Run once on the main thread when the event loop is ready; an error stops the process.
  std::function<Result<void>()> setup;
  // Every event of every window, with the window's label.
  std::function<void(std::string_view label, WindowEventKind)> on_window_event;
  // Every application command; false when no command has the name.
  std::function<bool(Invoke)> invoke_handler;
  std::function<void(RunEventKind)> on_run_event;
  // The refusal text of a call the access list does not allow, or nothing.
  std::function<std::optional<std::string>(std::string_view key, const CallerInfo&)> access_check;
  std::function<SchemeResponse(std::string_view url, std::string_view page_origin)> serve_asset;
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  // Lets WebKitWebDriver drive the main view (tests only).
  bool automation = false;
};

// Runs the event loop until the last window is gone, then ends the process with its exit code.
[[noreturn]] void run_application(FrameworkHooks hooks, int argc, char** argv);

// The typed state store of the running application.
StateStore& app_states();

struct WindowPlacement {
  std::optional<std::pair<double, double>> position;  // logical; nothing lets the window system centre it
  double width = 1440;                                  // logical inner size
  double height = 900;
  bool maximized = false;
};

struct MainWindowOptions {
  std::string label = "main";
  std::string title;
  std::string page = "index.html";
  int min_width = 960;
  int min_height = 600;
  Rgba background;
  std::string init_script;  // runs in the main frame before the page's own scripts
  std::optional<std::string> data_dir;
  bool visible = true;
  bool gpu_compositing = true;  // false: the page is painted on the CPU, never composited through GL
  WindowPlacement placement;
};

// Physical pixels.
struct MonitorInfo {
  double scale = 1;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
};

// The following run on the main thread.
std::expected<void, std::string> create_main_window(const MainWindowOptions& options);
std::vector<MonitorInfo> list_monitors();

struct MainWindowGeometry {
  bool minimized = false;
  bool maximized = false;
  std::int32_t x = 0, y = 0;           // outer position, physical
  std::uint32_t width = 0, height = 0;  // inner size, physical
};
// Nothing when there is no main window.
std::optional<MainWindowGeometry> main_window_geometry();
bool main_window_exists();
// Shows, de-iconifies and raises the main window; posted to the main thread, does not wait.
void present_main_window();
// Hides the main window (it stays in existence) and waits for it; "no main window" when there is none.
std::expected<void, std::string> hide_main_window();
// Shows and de-iconifies the main window, focusing it when asked; posted to the main thread, does not wait.
void show_main_window(bool focus);
// Leaves the event loop as a close would (the exit steps run), then starts `program` in this process
// with the arguments the program started with. Any thread; does not wait.
void restart_application(std::string program);
// Sets the main view's zoom factor; "no main window" when there is none.
std::expected<void, std::string> set_main_view_zoom(double factor);

}  // namespace zolt::platform
