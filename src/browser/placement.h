// Laying a pane over the main window: live at its place with holes cut from its shape and input,
// covered (rendering out of sight), or hidden; its zoom follows the main page's.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/json.h"
#include "browser/pane_table.h"

namespace zolt::browser {

// A part of the pane where the interface stands over the page; device pixels from the pane's corner.
struct Hole {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  static std::expected<Hole, std::string> from_json_value(const Json& value);
};

// The argument `at` of browser_place: device pixels of the main page.
struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  PlacementMode mode = PlacementMode::Hidden;
  std::vector<Hole> holes;

  static std::expected<Placement, std::string> from_json_value(const Json& value);
};

inline constexpr std::string_view kNoPlaceText = "the Browser pane has no place in the window";

// The range check made before anything is posted.
bool placement_in_range(const Placement& placement);

// Rounds to the nearest integer, halves away from zero, limited to the signed 32-bit range.
std::int32_t round_half_away(double value);

// The placement's rectangle in logical pixels, clamped into an overlay of the given allocated size (a
// side below 2 means no limit).
PaneRect logical_rect(const Placement& placement, int scale, int overlay_width, int overlay_height);

// The GUI step: applies the placement and answers whether the pane lost the keyboard to the main page.
std::expected<bool, std::string> apply_placement(const std::string& pane, const Placement& placement);

}  // namespace zolt::browser
