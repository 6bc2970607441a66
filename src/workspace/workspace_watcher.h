// The file watcher of the open workspace: inotify over every folder of the roots, batched into
// "fs-changed" events at most once per window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::workspace {

using FsChangedEmitter = std::function<void(const Json& payload)>;

struct WatcherOptions {
  std::int64_t window_ms = 150;
};

class WorkspaceWatcher {
 public:
  ~WorkspaceWatcher();
  WorkspaceWatcher(const WorkspaceWatcher&) = delete;
  WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

  // How many folders are watched right now.
  std::size_t watched_folders() const;

 private:
  friend Result<std::shared_ptr<WorkspaceWatcher>> start_workspace_watcher(const std::vector<std::string>&,
                                                                           FsChangedEmitter, WatcherOptions);
  struct Shared;
  WorkspaceWatcher() = default;
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

// Watches every folder below the roots and starts the thread "zolt-watcher" that batches the changes
// and hands each batch to `emitter`. Internal "could not start file watcher: ..." or
// "could not watch ROOT: ..." when it cannot.
Result<std::shared_ptr<WorkspaceWatcher>> start_workspace_watcher(const std::vector<std::string>& roots,
                                                                 FsChangedEmitter emitter,
                                                                 WatcherOptions options = {});

// The emitter that broadcasts "fs-changed" to the interface.
FsChangedEmitter broadcast_fs_changed();

}  // namespace zolt::workspace
