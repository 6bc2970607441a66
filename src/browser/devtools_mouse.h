// DevTools-style mouse events (move, press, release, wheel) delivered to a Browser pane's web view as
// GDK pointer events at the page's CSS-pixel position.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <string>

#include "base/json.h"

namespace zolt::browser {

// Where a CSS-pixel coordinate of the page lands in the view's window: origin + value × zoom, with the
// zoom at least 0.01.
double css_to_window(double origin, const Json& value, double zoom);

// GTK main thread: one GDK event from {type, x, y, button, modifiers, deltaX, deltaY}; "the page is not
// shown" without a window, "mouse event TYPE is not known" for another type.
std::expected<void, std::string> dispatch_mouse_event(WebKitWebView* web_view, const Json& params);

}  // namespace zolt::browser
