#include "browser/gui_call.h"

#include <glib.h>

#include "platform/main_thread.h"

namespace zolt::browser::detail {

bool iterate_main_context_once() {
  if (g_main_context_iteration(nullptr, FALSE)) return true;
  g_usleep(1000);  // nothing was ready: a short pause keeps the deadline checks going without spinning
  return false;
}

bool on_gui_thread() { return platform::is_main_thread(); }

bool dispatch_to_gui(std::function<void()> fn, std::string& error) {
  (void)error;  // the GLib idle queue accepts work as long as the process lives
  if (platform::is_main_thread()) {
    fn();
    return true;
  }
  platform::post_to_main_thread(std::move(fn));
  return true;
}

}  // namespace zolt::browser::detail
