// Where the main window's page sits: the GTK box that directly holds the main web view. The first pane
// moves that page into an overlay in the box's place.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

namespace zolt::browser {

using WindowBoxSource = std::function<std::expected<GtkBox*, std::string>()>;

// The box of the running main window, or why there is none. GTK main thread.
std::expected<GtkBox*, std::string> window_gtk_box();

// Replaces where the box comes from (a test's own window); returns the previous source.
WindowBoxSource set_window_box_source(WindowBoxSource source);

}  // namespace zolt::browser
