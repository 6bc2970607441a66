// The voice receiver's discovery file: <data>/voice/<pid>.json with the port and token that local
// tools need, readable by the user only; files of ended runs are swept at start.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "base/result.h"

namespace zolt::dictation {

struct VoiceDiscovery {
  std::string version;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string token;
};

// The record as written: two-space indentation, members app, version, pid, port, token, path.
std::string voice_discovery_text(const VoiceDiscovery& record);

// Removes every "*.json.tmp", and every "<pid>.json" whose process is neither `own_pid` nor running.
void remove_stale_discovery_files(const std::string& folder, pid_t own_pid);

// Sweeps `folder`, creates it, writes <pid>.json.tmp with mode 0600 and renames it into place;
// answers the final path.
Result<std::string> write_voice_discovery(const std::string& folder, const VoiceDiscovery& record);

}  // namespace zolt::dictation
