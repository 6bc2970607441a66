// The GTK main thread's table of live Browser panes, the overlay the panes lie in, and the focus steps.
// Everything here is touched only on the GTK main thread, so it needs no lock.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "browser/gobject_ref.h"
#include "browser/pane_status.h"

namespace zolt::browser {

// The answer of every step on a pane id that has no web view.
inline constexpr std::string_view kNoPage = "this Browser pane has no page";
inline constexpr std::string_view kNotShown = "this Browser pane is not shown";

// A rectangle of signed 32-bit integers.
struct PaneRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PaneRect&) const = default;
};

// How a placed pane is shown: at its place and taking input (live), rendering out of sight while the
// interface shows a still of it (covered), or not shown (hidden).
enum class PlacementMode : std::uint8_t { Live = 0, Covered = 1, Hidden = 2 };

// The profile names; each has its own web context, cookies and storage.
inline constexpr std::string_view kDefaultProfile = "default";
inline constexpr std::string_view kAgentsProfile = "agents";

// One live pane.
struct PaneEntry {
  GObjectRef<WebKitWebView> web_view;
  // The event box that holds the web view and is the overlay's child; placement applies to it.
  GObjectRef<GtkWidget> container;
  std::shared_ptr<PaneStatus> status;
  // The last placement exactly as asked, in device pixels.
  PaneRect requested{0, 0, 0, 0};
  // The last rectangle applied to the container, in logical pixels.
  PaneRect applied{0, 0, 1, 1};
  PlacementMode mode = PlacementMode::Hidden;
  // The profile the pane was made with ("default" or "agents").
  std::string profile{kDefaultProfile};
};

using PaneTable = std::unordered_map<std::string, PaneEntry>;

// The table itself; an entry exists exactly while the pane's web view exists.
PaneTable& pane_table();

// The pane's entry, or kNoPage.
std::expected<PaneEntry*, std::string> find_pane(std::string_view pane);

// Where the main window's own page went when the first pane was made; stays for the rest of the run.
struct MainOverlay {
  GObjectRef<GtkOverlay> overlay;
  GObjectRef<WebKitWebView> main_view;
};

// Empty until the first pane is made.
std::optional<MainOverlay>& main_overlay();

// The overlay's integer scale factor, at least 1; 1 while there is no overlay.
int overlay_scale_factor();

// Gives the keyboard to the main page, when there is an overlay; else does nothing.
void focus_main_page();
// No pane: focus_main_page. A pane: gives its web view the keyboard, or answers kNoPage (or kNotShown
// while it is hidden).
std::expected<void, std::string> focus_pane(const std::optional<std::string>& pane);

}  // namespace zolt::browser
