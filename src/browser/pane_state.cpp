/*
 * Takes a snapshot of one pane from GTK and WebKit and turns it into JSON. A worker calls
 * browser_pane_state, which has read_pane_state run on the main thread, because the pane table and
 * the widgets may be touched only there. The PaneState that comes back is plain data, so the
 * worker can keep it after the pane has closed.
 */
#include "browser/pane_state.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser/gui_call.h"
#include "browser/pane_table.h"
#include "browser/placement.h"

namespace zolt::browser {

Json pane_state_json(const PaneState& state) {
  Json out = Json::object();
  out["exists"] = state.exists;
  out["drawn"] = state.drawn;
  out["page_visible"] = state.page_visible;
  out["x"] = state.x;
  out["y"] = state.y;
  out["width"] = state.width;
  out["height"] = state.height;
  out["zoom"] = state.zoom;
  out["focused"] = state.focused;
  out["url"] = state.url;
  return out;
}

PaneState read_pane_state(const std::string& pane) {
  const double scale = overlay_scale_factor();
  auto found = find_pane(pane);
  if (!found) return PaneState{};
  const PaneEntry& entry = **found;
  GtkWidget* view = GTK_WIDGET(entry.web_view.get());
  GtkAllocation allocation;
  gtk_widget_get_allocation(entry.container.get(), &allocation);
  // An overlay child is allocated at 0, 0 inside a window of its own that the overlay moves into place;
  // its place in the overlay is where that window puts it.
  if (const auto& overlay = main_overlay(); overlay && overlay->overlay) {
    int left = 0;
    int top = 0;
    // This fails while either widget is unrealized; the allocation then keeps its own x and y.
    if (gtk_widget_translate_coordinates(entry.container.get(), GTK_WIDGET(overlay->overlay.get()), 0, 0, &left,
                                         &top)) {
      allocation.x = left;
      allocation.y = top;
    }
  }
  PaneState state;
  state.exists = true;
  // A covered pane still renders, so it can be page_visible without being drawn.
  state.drawn = gtk_widget_get_mapped(view) && entry.mode == PlacementMode::Live;
  state.page_visible = gtk_widget_is_visible(view) && entry.mode != PlacementMode::Hidden;
  // GTK answers in logical pixels and the state is in device pixels: x 50 at scale 2 becomes 100.
  state.x = round_half_away(allocation.x * scale);
  state.y = round_half_away(allocation.y * scale);
  state.width = round_half_away(allocation.width * scale);
  state.height = round_half_away(allocation.height * scale);
  state.zoom = webkit_web_view_get_zoom_level(entry.web_view.get());
  state.focused = gtk_widget_has_focus(view);
  const char* uri = webkit_web_view_get_uri(entry.web_view.get());
  state.url = uri ? uri : "";
  return state;
}

std::expected<PaneState, std::string> browser_pane_state(const std::string& pane) {
  // The id is captured by value because the wait can end before the step has run.
  return main_thread_call_now<PaneState>(5, [pane]() -> GuiAnswer<PaneState> { return read_pane_state(pane); });
}

}  // namespace zolt::browser
