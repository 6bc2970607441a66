/*
 * Reads a pane's requested rectangle, mode and holes from JSON, converts device pixels to logical
 * ones and applies the result to the pane's GTK container. apply_placement looks the pane up,
 * stores the computed rectangle both in its entry and in the data attached to the container, then
 * hides or shows the container and cuts the holes when the mode is live. After that it matches the
 * page's zoom to the main view's and hands the keyboard back if the pane held it. Parsing checks
 * types and names but no ranges; placement_in_range is a separate call that nothing here makes.
 */
#include "browser/placement.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <limits>

#include "base/json_convert.h"

namespace zolt::browser {

namespace {

// The object data under this key is read as a PaneRect and written through, so whatever attaches
// it must attach exactly that type and keep it alive as long as the container carries it.
constexpr const char* kPlacementKey = "zolt-place";
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

// The match is exact and case-sensitive, so "Live" is an unknown variant.
std::expected<PlacementMode, std::string> mode_named(const Json& value) {
  if (!value.is_string()) return std::unexpected(base::invalid_type(value, "enum PlacementMode"));
  const auto name = value.get<std::string>();
  if (name == "live") return PlacementMode::Live;
  if (name == "covered") return PlacementMode::Covered;
  if (name == "hidden") return PlacementMode::Hidden;
  return std::unexpected("unknown variant `" + name + "`, expected one of `live`, `covered`, `hidden`");
}

// Fields are written as they are read: an error at `width` leaves x and y already changed. Both
// callers drop the whole struct on an error.
std::expected<void, std::string> read_rect(const Json& value, std::int32_t& x, std::int32_t& y, std::int32_t& width,
                                           std::int32_t& height) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "a map"));
  for (auto [key, slot] : {std::pair{"x", &x}, {"y", &y}, {"width", &width}, {"height", &height}}) {
    auto number = base::json_field<std::int32_t>(value, key);
    if (!number) return std::unexpected(number.error());
    *slot = *number;
  }
  return {};
}

// The pane's region in its own logical pixels, without the holes.
cairo_region_t* region_without_holes(const PaneRect& rect, const std::vector<Hole>& holes, double scale) {
  // Starts at 0,0 and not at rect.x, rect.y, because hole positions count from the pane's own
  // corner.
  const cairo_rectangle_int_t whole{0, 0, rect.width, rect.height};
  cairo_region_t* region = cairo_region_create_rectangle(&whole);
  for (const auto& hole : holes) {
    // At scale 2 a hole with x 5 and width 1 is cut at 3 (2.5 rounded) with width 1 (0.5 rounded).
    // A width of 0 or less still cuts one pixel.
    const cairo_rectangle_int_t cut{round_half_away(hole.x / scale), round_half_away(hole.y / scale),
                                    std::max(1, round_half_away(hole.width / scale)),
                                    std::max(1, round_half_away(hole.height / scale))};
    cairo_region_subtract_rectangle(region, &cut);
  }
  // The caller owns the region and has to destroy it.
  return region;
}

// With holes the region limits both drawing and input, so a click in a hole misses this window.
// Without holes a null shape removes an earlier cut, and the input shape goes back to the full
// rectangle.
void apply_region(GdkWindow* window, cairo_region_t* region, const PaneRect& rect, bool has_holes) {
  if (has_holes) {
    gdk_window_shape_combine_region(window, region, 0, 0);
    gdk_window_input_shape_combine_region(window, region, 0, 0);
    return;
  }
  gdk_window_shape_combine_region(window, nullptr, 0, 0);
  const cairo_rectangle_int_t whole{0, 0, rect.width, rect.height};
  cairo_region_t* full = cairo_region_create_rectangle(&whole);
  gdk_window_input_shape_combine_region(window, full, 0, 0);
  cairo_region_destroy(full);
}

void cut_holes(PaneEntry& entry, const PaneRect& rect, const std::vector<Hole>& holes, double scale) {
  GdkWindow* container_window = gtk_widget_get_window(entry.container.get());
  // A container that is not realized has no GdkWindow yet, and its holes are then left uncut.
  if (!container_window) return;
  cairo_region_t* region = region_without_holes(rect, holes, scale);
  apply_region(container_window, region, rect, !holes.empty());
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry.container.get()));
  // For a widget without a window of its own, gtk_widget_get_window returns the parent's, so this
  // check keeps the child step from shaping the container's window a second time.
  if (child && gtk_widget_get_has_window(child)) {
    if (GdkWindow* child_window = gtk_widget_get_window(child)) {
      apply_region(child_window, region, rect, !holes.empty());
    }
  }
  // The main page lies under the pane and has to paint the parts that the holes now uncover.
  if (const auto& overlay = main_overlay(); overlay && overlay->main_view) {
    gtk_widget_queue_draw(GTK_WIDGET(overlay->main_view.get()));
  }
  cairo_region_destroy(region);
}

// The target stays 1.0 when there is no main view or its level is not above zero.
void follow_main_zoom(WebKitWebView* view) {
  double target = 1.0;
  if (const auto& overlay = main_overlay(); overlay && overlay->main_view) {
    const double level = webkit_web_view_get_zoom_level(overlay->main_view.get());
    if (level > 0) target = level;
  }
  if (std::fabs(webkit_web_view_get_zoom_level(view) - target) > 2.220446049250313e-16) {
    webkit_web_view_set_zoom_level(view, target);
  }
}

}  // namespace

std::expected<Hole, std::string> Hole::from_json_value(const Json& value) {
  // Negative or zero sizes are accepted here; region_without_holes later raises them to one pixel.
  Hole hole;
  if (auto read = read_rect(value, hole.x, hole.y, hole.width, hole.height); !read) {
    return std::unexpected(read.error());
  }
  return hole;
}

std::expected<Placement, std::string> Placement::from_json_value(const Json& value) {
  Placement placement;
  if (auto read = read_rect(value, placement.x, placement.y, placement.width, placement.height); !read) {
    return std::unexpected(read.error());
  }
  // read_rect has already refused anything but an object, so this is a lookup by key.
  const auto mode = value.find("mode");
  if (mode == value.end()) return std::unexpected(std::string("missing field `mode`"));
  auto parsed = mode_named(*mode);
  if (!parsed) return std::unexpected(parsed.error());
  placement.mode = *parsed;
  // The optional may come back empty, and the placement then keeps its empty hole list.
  auto holes = base::json_field<std::optional<std::vector<Hole>>>(value, "holes");
  if (!holes) return std::unexpected(holes.error());
  if (*holes) placement.holes = std::move(**holes);
  return placement;
}

// Both ends are allowed: a width of 32768 passes and 32769 does not. The holes are not looked at.
bool placement_in_range(const Placement& placement) {
  const auto within = [](std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
  };
  return within(placement.x, -32768, 32768) && within(placement.y, -32768, 32768) &&
         within(placement.width, 0, 32768) && within(placement.height, 0, 32768);
}

std::int32_t round_half_away(double value) {
  // NaN fails every comparison, so it would slip past both limits below. Casting it, or a value
  // outside the range, to an integer is undefined behaviour; 1e10 therefore ends as 2147483647.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // std::round takes halves away from zero
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

// With scale 2 and an overlay of 800 × 600, the placement x -10, y 101, width 1601, height 50
// becomes x 0, y 51, width 800 (801 cut to the room) and height 25.
PaneRect logical_rect(const Placement& placement, int scale, int overlay_width, int overlay_height) {
  const double factor = scale < 1 ? 1.0 : static_cast<double>(scale);
  // One side below 2 lifts the limit on both sides.
  const bool limited = overlay_width >= 2 && overlay_height >= 2;
  const std::int32_t limit_across = limited ? overlay_width : kNoLimit;
  const std::int32_t limit_down = limited ? overlay_height : kNoLimit;
  PaneRect rect;
  // Moving a negative position to 0 does not shorten the pane; its width is limited only by the
  // room that is left.
  rect.x = std::max(0, round_half_away(placement.x / factor));
  rect.y = std::max(0, round_half_away(placement.y / factor));
  // A pane placed past the overlay's edge still gets one pixel of room: at x 900 in an overlay 800
  // wide, -100 becomes 1.
  const std::int64_t room_across = std::max<std::int64_t>(1, std::int64_t{limit_across} - rect.x);
  const std::int64_t room_down = std::max<std::int64_t>(1, std::int64_t{limit_down} - rect.y);
  const std::int32_t width = round_half_away(placement.width / factor);
  const std::int32_t height = round_half_away(placement.height / factor);
  rect.width = width <= 0 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(width, room_across));
  rect.height = height <= 0 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(height, room_down));
  return rect;
}

std::expected<bool, std::string> apply_placement(const std::string& pane, const Placement& placement) {
  const int scale = overlay_scale_factor();
  auto found = find_pane(pane);
  if (!found) return std::unexpected(found.error());
  PaneEntry& entry = **found;
  // Read before the container is hidden, since GTK takes the focus from a hidden widget and the
  // answer would be lost.
  const bool had_keyboard =
      placement.mode != PlacementMode::Live && gtk_widget_has_focus(GTK_WIDGET(entry.web_view.get()));
  const auto& overlay = main_overlay();
  int overlay_width = 0;
  int overlay_height = 0;
  if (overlay && overlay->overlay) {
    overlay_width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay->overlay.get()));
    overlay_height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay->overlay.get()));
  }
  const PaneRect rect = logical_rect(placement, scale, overlay_width, overlay_height);
  // Has to be compared before the next line overwrites the old rectangle.
  const bool moved = !(rect == entry.applied);
  entry.applied = rect;
  if (auto* place = static_cast<PaneRect*>(g_object_get_data(G_OBJECT(entry.container.get()), kPlacementKey))) {
    *place = rect;
    // Puts the pane wholly left of the window while it stays shown: a width of 800 gives x -864,
    // so its right edge is at -64. entry.applied keeps the rectangle without this shift.
    if (placement.mode == PlacementMode::Covered) place->x = -64 - rect.width;
  }
  switch (placement.mode) {
    case PlacementMode::Hidden:
      gtk_widget_hide(entry.container.get());
      break;
    case PlacementMode::Covered:
      gtk_widget_show(entry.container.get());
      break;
    case PlacementMode::Live:
      gtk_widget_show(entry.container.get());
      // Comes after the show, because cut_holes does nothing until the container has a GdkWindow.
      cut_holes(entry, rect, placement.holes, scale);
      break;
  }
  // A change between covered and live moves the pane although entry.applied stays equal, so the
  // mode is compared too, and entry.mode must still hold the old one here.
  if ((moved || placement.mode != entry.mode) && overlay && overlay->overlay) {
    gtk_widget_queue_resize(GTK_WIDGET(overlay->overlay.get()));
  }
  follow_main_zoom(entry.web_view.get());
  entry.mode = placement.mode;
  // Kept in the device pixels of the request, unlike entry.applied, which is logical and clamped.
  entry.requested = PaneRect{placement.x, placement.y, placement.width, placement.height};
  if (had_keyboard) focus_main_page();
  return had_keyboard;
}

}  // namespace zolt::browser
