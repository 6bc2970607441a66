#include "browser/pane_table.h"

namespace zolt::browser {

PaneTable& pane_table() {
  static PaneTable table;
  return table;
}

std::expected<PaneEntry*, std::string> find_pane(std::string_view pane) {
  auto& table = pane_table();
  const auto found = table.find(std::string(pane));
  if (found == table.end()) return std::unexpected(std::string(kNoPage));
  return &found->second;
}

std::optional<MainOverlay>& main_overlay() {
  static std::optional<MainOverlay> overlay;
  return overlay;
}

int overlay_scale_factor() {
  const auto& overlay = main_overlay();
  if (!overlay || !overlay->overlay) return 1;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(overlay->overlay.get()));
  return scale < 1 ? 1 : scale;
}

void focus_main_page() {
  const auto& overlay = main_overlay();
  if (!overlay || !overlay->main_view) return;
  // Held across the call: a focus change can run handlers that drop the last other reference.
  auto held = overlay->main_view;
  gtk_widget_grab_focus(GTK_WIDGET(held.get()));
}

std::expected<void, std::string> focus_pane(const std::optional<std::string>& pane) {
  if (!pane) {
    focus_main_page();
    return {};
  }
  auto entry = find_pane(*pane);
  if (!entry) return std::unexpected(entry.error());
  // A hidden page would take the keys out of sight; a focus asked for just before the pane went away
  // arrives here late and must not pull the keyboard from the main page.
  if ((*entry)->mode == PlacementMode::Hidden) return std::unexpected(std::string(kNotShown));
  auto held = (*entry)->web_view;
  gtk_widget_grab_focus(GTK_WIDGET(held.get()));
  return {};
}

}  // namespace zolt::browser
