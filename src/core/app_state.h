// AppState: the one application state object, built in the set-up hook and handed to commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zolt {

struct AppState {
  // The data directory (ZOLT_DATA_DIR, else the per-user application data folder).
  std::string data_dir;

  // Terminals and stream sessions take their ids from this one counter, so they never collide.
  std::atomic<std::uint64_t> last_id{0};
  std::uint64_t next_id() { return last_id.fetch_add(1) + 1; }
};

}  // namespace zolt
