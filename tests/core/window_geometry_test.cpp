/*
 * Checks the calculations behind the main window: where it opens, how its bounds are stored and
 * tracked, its zoom and its theme. The tracker yields the bounds, the JSON functions turn them
 * into a stored value and back, and place_main_window takes them together with the monitors and an
 * optional monitor name. The tests work on plain values and open no window.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/main_window.h"
#include "core/window_geometry.h"

namespace zolt::core {
namespace {

// The scale is the last parameter here because it is mostly left at 1, though it comes first in
// the struct.
MonitorRect monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, bool primary = false,
                    double scale = 1) {
  return {scale, x, y, w, h, primary};
}

Placement at(double x, double y, double w, double h, bool maximized = false) {
  return {std::pair(x, y), w, h, maximized};
}

TEST(PlaceMainWindow, CentresOnThePrimaryMonitor) {
  // The wanted size of 1440 x 900 fits, so x is (2560 - 1440) / 2 = 560 and y is (1440 - 900) / 2
  // = 270.
  EXPECT_EQ(place_main_window({monitor(0, 0, 2560, 1440, true)}, std::nullopt, std::nullopt), at(560, 270, 1440, 900));
  // On a smaller monitor the height is held to 90 percent, 810 of 900, which gives y = 45.
  EXPECT_EQ(place_main_window({monitor(0, 0, 1600, 900, true)}, std::nullopt, std::nullopt), at(80, 45, 1440, 810));
  // Scale 2 turns 3840 x 2160 into 1920 x 1080 logical pixels, and the result is in logical pixels
  // as well: (1920 - 1440) / 2 = 240.
  EXPECT_EQ(place_main_window({monitor(0, 0, 3840, 2160, true, 2)}, std::nullopt, std::nullopt), at(240, 90, 1440, 900));
}

TEST(PlaceMainWindow, NoMonitorsLetsTheWindowSystemCentre) {
  EXPECT_EQ(place_main_window({}, WindowBounds{0, 0, 800, 600, false}, std::nullopt), Placement{});
  // A monitor that is not marked primary is not used for centring.
  EXPECT_EQ(place_main_window({monitor(0, 0, 1920, 1080)}, std::nullopt, std::nullopt), Placement{});
}

TEST(PlaceMainWindow, StoredBoundsNeedTwentyThousandSquarePixelsOfOverlap) {
  const std::vector<MonitorRect> monitors = {monitor(0, 0, 1920, 1080, true)};
  // 200 x 100 inside the monitor: exactly 20,000.
  EXPECT_EQ(place_main_window(monitors, WindowBounds{1720, 980, 1000, 1000, false}, std::nullopt),
            at(1720, 980, 1000, 1000));
  // 19,999 is not enough: centred on the primary monitor instead.
  EXPECT_EQ(place_main_window(monitors, WindowBounds{1901, 981, 1000, 1000, false}, std::nullopt).position,
            (std::pair<double, double>(240, 90)));
  EXPECT_EQ(place_main_window(monitors, WindowBounds{5000, 5000, 800, 600, false}, std::nullopt),
            at(240, 90, 1440, 900));
  // These bounds lie wholly on the monitor and are kept as they are, including the maximised flag.
  EXPECT_EQ(place_main_window(monitors, WindowBounds{10, 20, 800, 600, true}, std::nullopt), at(10, 20, 800, 600, true));
}

TEST(PlaceMainWindow, NamedMonitorWinsOverStoredBounds) {
  const std::vector<MonitorRect> monitors = {monitor(1920, 0, 1920, 1080), monitor(0, 0, 1920, 1080, true)};
  const WindowBounds stored{10, 20, 800, 600, true};
  // The number does not follow the order of the list: "2" is the monitor at x = 1920, although it
  // comes first. Its offset is added to the centring, 1920 + 240 = 2160, and the stored size and
  // maximised flag are dropped.
  EXPECT_EQ(place_main_window(monitors, stored, "2"), at(2160, 90, 1440, 900));
  EXPECT_EQ(place_main_window(monitors, stored, "+2"), at(2160, 90, 1440, 900));
  // Names are matched without regard to case or surrounding blanks.
  EXPECT_EQ(place_main_window(monitors, stored, " SECONDARY "), at(2160, 90, 1440, 900));
  EXPECT_EQ(place_main_window(monitors, stored, "primary"), at(240, 90, 1440, 900));
  // Zero, negative, too high, overflowing or unreadable names select no monitor, so the stored
  // bounds apply again.
  for (const char* none : {"0", "3", "-1", "", "+", "two", "99999999999999999999999"}) {
    EXPECT_EQ(place_main_window(monitors, stored, none), at(10, 20, 800, 600, true)) << none;
  }
  // With a single monitor "secondary" finds nothing, and without stored bounds the window is
  // centred on the primary one.
  EXPECT_EQ(place_main_window({monitor(0, 0, 1920, 1080, true)}, std::nullopt, "secondary"), at(240, 90, 1440, 900));
}

TEST(WindowBoundsJson, ObjectOrArrayWithEveryKeyInRange) {
  const WindowBounds b{-5, 7, 800, 600, true};
  EXPECT_EQ(window_bounds_from_json(window_bounds_to_json(b)), b);
  // The array form has no keys, so its order is fixed: x, y, width, height, maximized.
  EXPECT_EQ(window_bounds_from_json(Json::array({-5, 7, 800, 600, true})), b);
  EXPECT_EQ(window_bounds_from_json(Json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"maximized", false},
                                         {"extra", 1}}),
            (WindowBounds{1, 2, 3, 4, false}));
  EXPECT_FALSE(window_bounds_from_json(Json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}));
  // A position may be negative, as the -5 above, but a size may not.
  EXPECT_FALSE(window_bounds_from_json(Json::array({1, 2, -3, 4, false})));
  // 3,000,000,000 does not fit a signed 32-bit position, whose maximum is 2,147,483,647.
  EXPECT_FALSE(window_bounds_from_json(Json::array({3000000000LL, 2, 3, 4, false})));
  EXPECT_FALSE(window_bounds_from_json(Json::array({1, 2, 3, 4, "no"})));
  EXPECT_FALSE(window_bounds_from_json(Json("bounds")));
}

TEST(WindowBoundsTracker, KeepsTheLastNormalGeometry) {
  WindowBoundsTracker tracker;
  tracker.record({false, true, 0, 0, 10, 10});  // maximised with no record: nothing
  EXPECT_EQ(tracker.current(), std::nullopt);
  tracker.record({false, false, 10, 20, 800, 600});
  tracker.record({true, false, 0, 0, 1, 1});  // minimised: unchanged
  EXPECT_EQ(tracker.current(), (WindowBounds{10, 20, 800, 600, false}));
  // Maximising sets only the flag. The 800 x 600 geometry stays, so there is a normal size to go
  // back to.
  tracker.record({false, true, 0, 0, 1920, 1080});
  EXPECT_EQ(tracker.current(), (WindowBounds{10, 20, 800, 600, true}));
  tracker.record({false, false, 30, 40, 900, 700});
  EXPECT_EQ(tracker.current(), (WindowBounds{30, 40, 900, 700, false}));
}

TEST(Zoom, FactorIsClampedPowerOfOnePointTwo) {
  // Levels are held between -3 and 6, so 10 gives the same factor as 6.
  EXPECT_NEAR(zoom_factor_for_level(10), std::pow(1.2, 6), 1e-12);
  EXPECT_NEAR(zoom_factor_for_level(-5), std::pow(1.2, -3), 1e-12);
  EXPECT_NEAR(zoom_factor_for_level(1.5), 1.3145, 1e-4);
  EXPECT_EQ(zoom_factor_for_level(0), 1.0);
  EXPECT_EQ(zoom_factor_for_level(NAN), 1.0);
  // Infinity is not clamped to the top level; like NaN it falls back to 1.0.
  EXPECT_EQ(zoom_factor_for_level(INFINITY), 1.0);
}

TEST(Theme, SettingValuesAndColours) {
  EXPECT_EQ(window_theme_from_setting(Json("zolt-light")), WindowTheme::Light);
  EXPECT_EQ(window_theme_from_setting(Json("zolt-contrast")), WindowTheme::Contrast);
  // Only the exact names are recognised; "light" without its prefix and values that are not
  // strings give the dark theme.
  for (const Json& other : {Json("light"), Json(1), Json(), Json::object()}) {
    EXPECT_EQ(window_theme_from_setting(other), WindowTheme::Dark);
  }
  EXPECT_EQ(theme_colour(WindowTheme::Light).r, 248);
  EXPECT_EQ(theme_colour(WindowTheme::Dark).g, 24);
  EXPECT_EQ(theme_colour(WindowTheme::Contrast).b, 0);
  const auto script = theme_script(WindowTheme::Light);
  // The script is a function called on the spot with the theme's name as its argument, so the name
  // stands at the very end.
  EXPECT_TRUE(script.starts_with("(function(t){var d=document;"));
  EXPECT_TRUE(script.ends_with("})('zolt-light');"));
}

}  // namespace
}  // namespace zolt::core
