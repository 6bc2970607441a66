// MediaState: the files registered with the loopback media server, by unguessable token.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zolt {

// One registered file: its canonical path and the folder it was confined to when registered.
struct MediaEntry {
  std::string path;
  std::string root;
};

// Token -> entry; shared with the media server's handler.
struct MediaRegistry {
  std::mutex lock;
  std::unordered_map<std::string, MediaEntry> entries;
};

struct MediaState {
  std::shared_ptr<MediaRegistry> registry = std::make_shared<MediaRegistry>();
  // (canonical path, token) in the order of first registration; at most 4096.
  std::mutex registrations_lock;
  std::vector<std::pair<std::string, std::string>> registrations;
  // The media server's port, once it has started.
  std::mutex port_lock;
  std::optional<std::uint16_t> port;
};

}  // namespace zolt
