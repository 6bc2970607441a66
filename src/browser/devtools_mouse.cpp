/*
 * Builds one GDK pointer event from a JSON description and hands it to the web view's widget. The
 * page position is scaled by the zoom and shifted to the widget's place in its window, then
 * converted to root coordinates as well; the type string decides which kind of event is filled in.
 * Missing or mistyped numbers count as zero, so the function refuses only a view without a window
 * and an unknown type.
 */
#include "browser/devtools_mouse.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/json_member.h"
#include "browser/key_input.h"

namespace zolt::browser {

namespace {

double number_or_zero(const Json* value) {
  return value && value->is_number() ? value->get<double>() : 0.0;
}

// Converting NaN or an out-of-range double to int is undefined behaviour, hence the check and the
// clamp: -3.7 gives -3, and 1e12 gives INT_MAX.
int to_int(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; a missing or unknown name counts as left.
guint button_number(const Json& params) {
  const Json* button = json_member(params, "button");
  const std::string name = button && button->is_string() ? button->get<std::string>() : "";
  if (name == "right") return 3;
  if (name == "middle") return 2;
  return 1;
}

}  // namespace

// Origin 10, value 100 and zoom 1.5 give 160. The lower bound keeps a zero zoom from putting every
// point on the origin.
double css_to_window(double origin, const Json& value, double zoom) {
  return origin + (value.is_number() ? value.get<double>() : 0.0) * std::max(zoom, 0.01);
}

std::expected<void, std::string> dispatch_mouse_event(WebKitWebView* web_view, const Json& params) {
  GtkWidget* widget = GTK_WIDGET(web_view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return std::unexpected("the page is not shown");
  double origin_x = 0;
  double origin_y = 0;
  // A widget without its own window reports its parent's, so its allocation is the offset inside
  // that window. With its own window the origin is 0,0.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    origin_x = allocation.x;
    origin_y = allocation.y;
  }
  const double zoom = webkit_web_view_get_zoom_level(web_view);
  const Json* x_value = json_member(params, "x");
  const Json* y_value = json_member(params, "y");
  const double x = css_to_window(origin_x, x_value ? *x_value : Json(), zoom);
  const double y = css_to_window(origin_y, y_value ? *y_value : Json(), zoom);
  int root_x = 0;
  int root_y = 0;
  gdk_window_get_root_coords(window, to_int(x), to_int(y), &root_x, &root_y);
  const Json* modifiers = json_member(params, "modifiers");
  const guint state = modifier_state(modifiers ? *modifiers : Json());
  const Json* type_value = json_member(params, "type");
  const std::string type = type_value && type_value->is_string() ? type_value->get<std::string>() : "";

  // Microseconds to the milliseconds GDK uses; the 32-bit value wraps after about 49 days.
  const auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  GdkEvent* event = nullptr;
  if (type == "mouseMoved") {
    event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = root_x;
    event->motion.y_root = root_y;
    event->motion.state = state;
    event->motion.time = time;
  } else if (type == "mousePressed" || type == "mouseReleased") {
    const bool press = type == "mousePressed";
    event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = button_number(params);
    event->button.state = press ? state : state | GDK_BUTTON1_MASK;
    event->button.time = time;
  } else if (type == "mouseWheel") {
    event = gdk_event_new(GDK_SCROLL);
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.x_root = root_x;
    event->scroll.y_root = root_y;
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    // A smooth scroll is read from its deltas, not from a step direction. A deltaY of 120 is sent
    // as 3, and the sign is kept.
    event->scroll.delta_x = number_or_zero(json_member(params, "deltaX")) / 40;
    event->scroll.delta_y = number_or_zero(json_member(params, "deltaY")) / 40;
    event->scroll.state = state;
    event->scroll.time = time;
  } else {
    return std::unexpected("mouse event " + type + " is not known");
  }
  // gdk_event_free drops a reference to the window, so the event needs one of its own; without it
  // the widget's reference would be released.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  // A newly made event carries no device; it gets the seat's pointer when there is one and is sent
  // without it otherwise.
  if (GdkDisplay* display = gdk_display_get_default()) {
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_event_set_device(event, pointer);
    }
  }
  // Handlers run before this returns, so the caller must keep the view alive throughout. The
  // result is ignored: success means the event was delivered, not that the page acted on it.
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  return {};
}

}  // namespace zolt::browser
