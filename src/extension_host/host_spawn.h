// Starting the extension host: Node.js with the host script, a loopback listener it connects back
// to, the token handshake, and the threads that run it afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "extension_host/host_events.h"
#include "extension_host/host_process.h"

namespace zolt::extension_host {

struct ExtHostStarted {
  std::string node;
  std::string node_version;
  std::string script;
  std::uint32_t pid = 0;
  std::uint32_t generation = 0;
};

// {"generation", "pid", "node", "nodeVersion", "script"}.
Json exthost_started_json(const ExtHostStarted& started);

struct ExtHostSpawnRequest {
  std::optional<std::string> node_path;  // as the interface gives it (the setting extensions.nodePath)
  std::string script;
  std::string folder;                     // the host's working folder
  std::vector<std::string> env;           // the child environment as "NAME=value" entries
  std::function<void(Json)> send_events;  // one JSON array of events per call
};

// Stops the running host (unless no usable Node.js is found) and starts a new one. Starts are
// serialised; a failed start leaves nothing of the new host running. Blocking.
Result<ExtHostStarted> exthost_spawn(ExtHostSlot& slot, ExtHostSpawnRequest request);

}  // namespace zolt::extension_host
