// Making and removing a pane's web view on the GTK main thread: the overlay over the main window, the
// web context per profile, the view with its scripts, settings and handlers, and the container the
// overlay places.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "browser/page_services.h"

namespace zolt::browser {

// What opening a pane hands to the GUI step.
struct PaneViewRequest {
  std::string pane;
  // "default" or "agents".
  std::string profile = "default";
  // The folder the profile folders lie under (the data directory's "browser").
  std::string browser_folder;
  // Where downloads go; nothing means the user's download folder.
  std::optional<std::string> downloads_folder;
  std::shared_ptr<PageLogStore> page_logs;
};

// The answer when an open pane is asked for with the other profile: an agent must never be shown the
// user's logged-in profile, nor the other way round.
std::string profile_conflict_text(const std::string& pane, const std::string& has, const std::string& asked);

// The outcome of making a pane: made, already there with this profile, or there with the other one.
enum class ViewMade { Made, Existing, OtherProfile };

// Makes the pane (or finds it). An error text when the window's page or the profile folder cannot be had.
std::expected<ViewMade, std::string> create_browser_view(const PaneViewRequest& request);

// The profile's web context, made on first use with its folder (0700: it holds cookies). GTK main thread.
std::expected<WebKitWebContext*, std::string> profile_context(const std::string& profile,
                                                              const std::string& browser_folder,
                                                              const std::optional<std::string>& downloads_folder);

// Removes the pane: its page log, its entry, its status (when still its own), its container; the main
// page gets the keyboard when the pane had it. An unknown id does nothing. Never fails.
void close_browser_pane(const std::shared_ptr<PageLogStore>& page_logs, const std::string& pane);
// The same under the name the page log and agent code use.
inline void browser_pane_remove(const std::string& pane, const std::shared_ptr<PageLogStore>& page_logs) {
  close_browser_pane(page_logs, pane);
}

// Closes every pane (the ids are copied first: closing changes the table).
void close_all_panes(const std::shared_ptr<PageLogStore>& page_logs);

// True when the pane table holds a web view for the id.
bool pane_view_exists(const std::string& pane);

}  // namespace zolt::browser
