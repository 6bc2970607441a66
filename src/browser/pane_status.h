// How far a pane's navigations have got: a small record per pane, readable from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zolt::browser {

// Written only by the pane's "load-changed" handler; read by anyone holding a reference (the agents'
// tools wait on it). Every field is guarded by `mutex`.
struct PaneStatus {
  std::mutex mutex;
  // The load whose navigation was counted last.
  std::optional<std::uint64_t> current_load;
  // Navigations counted since the pane was made.
  std::uint64_t generation = 0;
  // The mark up to which navigations are known to have finished.
  std::uint64_t settled = 0;
};

// A load started (redirect false) or was redirected (redirect true): counts a navigation unless it is a
// redirect of the load counted last.
void pane_load_started(PaneStatus& status, std::uint64_t load, bool redirect);
// A load finished while `load` was the latest load number.
void pane_load_finished(PaneStatus& status, std::uint64_t load);

// The count of navigations begun; callers take it as a mark before an action that may navigate.
std::uint64_t pane_status_generation(PaneStatus& status);
// True when a navigation began after `mark` and every counted navigation has finished.
bool pane_loaded_since(PaneStatus& status, std::uint64_t mark);

// The same two readers under the names the pane commands use.
inline std::uint64_t navigations_started(PaneStatus& status) { return pane_status_generation(status); }
inline bool navigation_settled_since(PaneStatus& status, std::uint64_t mark) {
  return pane_loaded_since(status, mark);
}

// The process-wide map from pane id to status. Any thread; each call holds the map's lock for one step.
std::shared_ptr<PaneStatus> pane_status_get(const std::string& pane);
// Puts the status of a new pane, replacing an entry of the same id.
void pane_status_put(const std::string& pane, std::shared_ptr<PaneStatus> status);
// Removes the entry only when it still holds this very status, so closing an old pane never removes the
// status of a newer pane with the same id.
void pane_status_remove_if_same(const std::string& pane, const std::shared_ptr<PaneStatus>& status);

}  // namespace zolt::browser
