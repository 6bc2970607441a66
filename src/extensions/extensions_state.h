// The editor-extension state of the application: the extensions folder, the registry client, the
// install lock and the icon cache. Built once at start-up, shared by handle, never replaced.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "extensions/registry_http.h"

namespace zolt::extensions {

// Registry icons as data URLs by the URL asked for; kept for the whole run.
struct IconCache {
  std::mutex lock;
  std::unordered_map<std::string, std::string> entries;
};

struct ExtensionsState {
  std::string extensions_dir;  // {data dir}/extensions, not created here
  RegistryClient registry;
  // Held for the whole of one installation or removal.
  std::mutex install_lock;
  IconCache icons;
};

// The state for `data_dir`, with the registry client of this run's environment.
std::shared_ptr<ExtensionsState> make_extensions_state(const std::string& data_dir);

}  // namespace zolt::extensions
