// Where the main window opens: monitor choice, stored bounds, centring; and the zoom rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zolt::core {

struct WindowBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool operator==(const WindowBounds&) const = default;
};

// The stored form: an object with the five keys, or an array of the five values in order.
std::optional<WindowBounds> window_bounds_from_json(const Json& value);
Json window_bounds_to_json(const WindowBounds& bounds);

struct MonitorRect {
  double scale = 1;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
};

struct Placement {
  std::optional<std::pair<double, double>> position;  // logical; nothing: the window system centres
  double width = 1440;
  double height = 900;
  bool maximized = false;
  bool operator==(const Placement&) const = default;
};

// The monitor ZOLT_MONITOR names among the sorted monitors (index), or nothing.
std::optional<std::size_t> monitor_from_setting(std::optional<std::string_view> setting,
                                                const std::vector<MonitorRect>& sorted);

// The geometry rule: a named monitor, else stored bounds that overlap a monitor enough, else the
// primary monitor, else 1440 by 900 centred by the window system.
Placement place_main_window(std::vector<MonitorRect> monitors, const std::optional<WindowBounds>& stored,
                            std::optional<std::string_view> zolt_monitor);

// 1.2 raised to the level clamped to -3..6 (0 when not finite).
double zoom_factor_for_level(double level);

}  // namespace zolt::core
