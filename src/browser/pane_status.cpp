/*
 * Tracks navigations as two counters, one for those begun and one for those finished, so a waiter
 * can take a mark, act, and ask later whether something both began and ended. The process-wide map
 * only hands out shared pointers, so a status outlives its entry for whoever holds it. No function
 * here holds the map's lock and a status's lock together.
 */
#include "browser/pane_status.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace zolt::browser {

namespace {

struct StatusMap {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<PaneStatus>> entries;
};

StatusMap& status_map() {
  static StatusMap* map = new StatusMap();  // lives for the whole process, also past static destruction
  return *map;
}

}  // namespace

void pane_load_started(PaneStatus& status, std::uint64_t load, bool redirect) {
  std::lock_guard lock(status.mutex);
  if (redirect && status.current_load == load) return;
  status.generation += 1;
  status.current_load = load;
}

void pane_load_finished(PaneStatus& status, std::uint64_t load) {
  std::lock_guard lock(status.mutex);
  if (status.current_load == load) {
    status.settled = status.generation;
  } else {
    // Another load's finish settles one navigation at most: with generation 3 and settled 1 it
    // gives 2, then 3, and stays there.
    status.settled = std::min(status.generation, status.settled + 1);
  }
}

std::uint64_t pane_status_generation(PaneStatus& status) {
  std::lock_guard lock(status.mutex);
  return status.generation;
}

bool pane_loaded_since(PaneStatus& status, std::uint64_t mark) {
  std::lock_guard lock(status.mutex);
  // With mark 4 and generation 5, settled 4 answers false and settled 5 true; mark 5 answers false
  // until another navigation begins.
  return status.settled >= status.generation && mark < status.generation;
}

std::shared_ptr<PaneStatus> pane_status_get(const std::string& pane) {
  auto& map = status_map();
  std::lock_guard lock(map.mutex);
  const auto found = map.entries.find(pane);
  return found == map.entries.end() ? nullptr : found->second;
}

void pane_status_put(const std::string& pane, std::shared_ptr<PaneStatus> status) {
  std::shared_ptr<PaneStatus> replaced;  // dropped after the lock is let go
  auto& map = status_map();
  std::lock_guard lock(map.mutex);
  auto& slot = map.entries[pane];
  replaced = std::exchange(slot, std::move(status));
}

void pane_status_remove_if_same(const std::string& pane, const std::shared_ptr<PaneStatus>& status) {
  auto& map = status_map();
  std::lock_guard lock(map.mutex);
  const auto found = map.entries.find(pane);
  if (found != map.entries.end() && found->second == status) map.entries.erase(found);
}

}  // namespace zolt::browser
