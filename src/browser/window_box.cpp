/*
 * Hands out the main window's GTK box through a replaceable function that starts as framework_box,
 * which turns a null box into an error.
 */
#include "browser/window_box.h"

#include <utility>

#include "platform/detail/gtk_main_window.h"

namespace zolt::browser {

namespace {

std::expected<GtkBox*, std::string> framework_box() {
  GtkWidget* box = platform::window_ops::main_view_box();
  if (!box) return std::unexpected(std::string("no main window"));
  return GTK_BOX(box);
}

// Built on first use, so static initialization order does not matter.
WindowBoxSource& box_source() {
  static WindowBoxSource source = framework_box;
  return source;
}

}  // namespace

std::expected<GtkBox*, std::string> window_gtk_box() { return box_source()(); }

WindowBoxSource set_window_box_source(WindowBoxSource source) {
  return std::exchange(box_source(), std::move(source));
}

}  // namespace zolt::browser
