/*
 * Decides where the main window opens and converts stored bounds to and from JSON. Stored bounds
 * and monitor rectangles share one unscaled pixel space, so place_main_window compares them
 * directly and divides by the monitor's scale only when it fills in the logical placement. The
 * functions work on their arguments alone and share no state.
 */
#include "core/window_geometry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace zolt::core {

namespace {

// Gives nothing for a float, even a whole one, or for a value outside T's range: 3000000000 is
// refused for int32_t but fits uint32_t.
template <typename T>
std::optional<T> integer_of(const Json& value) {
  // Unsigned comes first because the JSON library counts unsigned numbers as integers too, and one
  // above the int64_t maximum would change its value when read as signed.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return std::nullopt;
    }
    return static_cast<T>(v);
  }
  return std::nullopt;
}

// A 3840 by 2160 monitor at scale 2 is 1920 by 1080 logical. Nine tenths of that is 1728 by 972,
// the caps cut it to 1440 by 900, and the window sits 240 and 90 from the monitor's corner.
Placement centred_on(const MonitorRect& m) {
  const double s = m.scale;
  const double mw = m.width / s, mh = m.height / s;
  const double w = std::min(0.9 * mw, 1440.0), h = std::min(0.9 * mh, 900.0);
  return Placement{std::pair(m.x / s + (mw - w) / 2, m.y / s + (mh - h) / 2), w, h, false};
}

std::int64_t overlap(const WindowBounds& b, const MonitorRect& m) {
  const std::int64_t left = std::max<std::int64_t>(b.x, m.x);
  const std::int64_t top = std::max<std::int64_t>(b.y, m.y);
  // Widened to 64 bits before adding, as x plus width can pass the 32-bit range.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{b.x} + b.width, std::int64_t{m.x} + m.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{b.y} + b.height, std::int64_t{m.y} + m.height);
  if (right - left <= 0 || bottom - top <= 0) return 0;
  return (right - left) * (bottom - top);
}

}  // namespace

std::optional<WindowBounds> window_bounds_from_json(const Json& value) {
  const Json* x = nullptr;
  const Json* y = nullptr;
  const Json* w = nullptr;
  const Json* h = nullptr;
  const Json* m = nullptr;
  if (value.is_object()) {
    for (const char* key : {"x", "y", "width", "height", "maximized"}) {
      // All keys are checked first, because operator[] on a const object requires the key to
      // exist.
      if (!value.contains(key)) return std::nullopt;
    }
    x = &value["x"], y = &value["y"], w = &value["width"], h = &value["height"], m = &value["maximized"];
  } else if (value.is_array() && value.size() == 5) {
    x = &value[0], y = &value[1], w = &value[2], h = &value[3], m = &value[4];
  } else {
    return std::nullopt;
  }
  const auto bx = integer_of<std::int32_t>(*x);
  const auto by = integer_of<std::int32_t>(*y);
  const auto bw = integer_of<std::uint32_t>(*w);
  const auto bh = integer_of<std::uint32_t>(*h);
  if (!bx || !by || !bw || !bh || !m->is_boolean()) return std::nullopt;
  return WindowBounds{*bx, *by, *bw, *bh, m->get<bool>()};
}

Json window_bounds_to_json(const WindowBounds& b) {
  return Json{{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}, {"maximized", b.maximized}};
}

std::optional<std::size_t> monitor_from_setting(std::optional<std::string_view> setting,
                                                const std::vector<MonitorRect>& sorted) {
  if (!setting) return std::nullopt;
  std::string text(*setting);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  text.erase(0, start);
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.empty()) return std::nullopt;
  if (text == "primary" || text == "secondary") {
    const bool want_primary = text == "primary";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // So "secondary" means the first monitor in sorted order that is not marked primary.
      if (sorted[i].primary == want_primary) return i;
    }
    return std::nullopt;
  }
  std::string_view digits(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 64 bits ends here instead of wrapping round to a valid index.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (n == 0 || n > sorted.size()) return std::nullopt;
  // The setting counts from 1: "+2" gives index 1, the second monitor in sorted order.
  return static_cast<std::size_t>(n - 1);
}

Placement place_main_window(std::vector<MonitorRect> monitors, const std::optional<WindowBounds>& stored,
                            std::optional<std::string_view> zolt_monitor) {
  // Numbers in the setting are positions in this order, left to right and then top to bottom, so
  // the sort has to precede monitor_from_setting.
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorRect& a, const MonitorRect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  if (const auto chosen = monitor_from_setting(zolt_monitor, monitors)) return centred_on(monitors[*chosen]);
  if (stored && !monitors.empty()) {
    std::size_t best = 0;
    std::int64_t best_area = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const auto area = overlap(*stored, monitors[i]);
      if (area >= best_area) {  // on equal areas the later monitor wins
        best_area = area;
        best = i;
      }
    }
    // A visible part of 200 by 100 pixels is just enough. With less, the stored bounds are
    // dropped, so the window does not open almost out of sight.
    if (best_area >= 20'000) {
      const double s = monitors[best].scale;
      return Placement{std::pair(stored->x / s, stored->y / s), stored->width / s, stored->height / s,
                       stored->maximized};
    }
  }
  for (const auto& m : monitors) {
    if (m.primary) return centred_on(m);
  }
  return Placement{};
}

double zoom_factor_for_level(double level) {
  // Has to precede the clamp, which would let NaN through.
  if (!std::isfinite(level)) level = 0;
  level = std::clamp(level, -3.0, 6.0);
  // Level 1 gives 1.2; level 10 is clamped to 6 and gives about 2.99.
  return std::pow(1.2, level);
}

}  // namespace zolt::core
