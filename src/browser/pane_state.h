// What a pane looks like on screen right now, read on the GTK main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.h"

namespace zolt::browser {

struct PaneState {
  bool exists = false;
  bool drawn = false;
  bool page_visible = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double zoom = 0.0;
  bool focused = false;
  std::string url;
};

// The ten keys in their order.
Json pane_state_json(const PaneState& state);

// GUI step: always answers (a pane without an entry gives the missing pane's state).
PaneState read_pane_state(const std::string& pane);

// From a worker thread: waits at most 5 s; the bare failure detail otherwise.
std::expected<PaneState, std::string> browser_pane_state(const std::string& pane);

}  // namespace zolt::browser
