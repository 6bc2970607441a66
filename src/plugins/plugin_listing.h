// The installed plugins: one record per visible folder of the plugins folder, with its manifest or
// the reason it has none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "plugins/plugin_manifest.h"

namespace zolt::plugins {

struct Plugin {
  std::string id;
  std::string path;
  std::optional<Manifest> manifest;
  std::optional<std::string> error;
};

// The plugin folders directly inside `root`, sorted by id byte by byte; an unreadable root gives none.
std::vector<Plugin> list_plugins(const std::string& root);

// {"id", "path", "manifest", "error"}, absent values as null.
Json plugin_to_json(const Plugin& plugin);

}  // namespace zolt::plugins
