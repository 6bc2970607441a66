// Finding a Node.js that can run the extension host, and the host script the program ships.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace zolt::extension_host {

// The lowest Node.js major version the host script runs on.
inline constexpr unsigned kMinNodeMajor = 20;

// One of three shapes: usable (path and version), too old or unreadable (path, version and problem),
// or none found (problem only).
struct NodeCheck {
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::optional<std::string> problem;
};

// {"path", "version", "problem"}, each a text or null.
Json node_check_json(const NodeCheck& check);

// The trimmed text `program --version` prints when it begins with "v"; none when the program does not
// start, does not end within `timeout_ms`, or prints anything else.
std::optional<std::string> node_version(const std::string& program, std::int64_t timeout_ms = 5000);

// The major version of a version text ("v22.1.0" gives 22), or none.
std::optional<unsigned long long> node_major_version(const std::string& version);

// Tries the given path, ZOLT_NODE, then `node` in each folder of PATH; the first whose major version
// is at least 20 wins. Never fails; runs programs, so it is called off the event loop.
NodeCheck node_resolve(const std::optional<std::string>& given);

// The folder that holds the running executable; none when it cannot be read.
std::optional<std::string> application_resource_dir();

// ZOLT_EXTHOST_SCRIPT when set; else exthost/host.cjs in the resource folder, or _up_/exthost/dist/host.cjs
// there; else the relative path exthost/host.cjs.
std::string exthost_script_path(const std::optional<std::string>& resource_dir);

}  // namespace zolt::extension_host
