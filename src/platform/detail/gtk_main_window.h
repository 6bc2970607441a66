// The running main window's GTK objects, for the plugin operations and dialogs (main thread only).
#pragma once

#include <gtk/gtk.h>

namespace zolt::platform::window_ops {

struct Pointer {
  guint button = 1;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
};

// Null when there is no main window.
GtkWindow* main_gtk_window();
// The box that directly holds the main web view; null when there is no main window.
GtkWidget* main_view_box();
// The last button press on the main view, for moves and resizes with the pointer.
Pointer last_press();

}  // namespace zolt::platform::window_ops
