// One batch of file-system changes for the interface: grouping, filtering and the "fs-changed" payload.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace zolt::workspace {

inline constexpr std::size_t kDirectPathCap = 500;
inline constexpr std::size_t kGroupListingCap = 50;

enum class FsEventKind { Any, Access, Create, Modify, Remove, Other };

// One message of the file watcher: an event, or an error (`error` set).
struct FsMessage {
  FsEventKind kind = FsEventKind::Any;
  std::vector<std::string> paths;
  bool rescan = false;
  std::optional<std::string> error;
};

// Orders paths component by component, so "/a/b" sorts before "/a-b".
struct PathOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct FolderGroup {
  bool collapsed = false;
  std::set<std::string, PathOrder> paths;
};

struct FsBatch {
  std::vector<std::string> roots;
  std::set<std::string, PathOrder> direct;
  std::map<std::string, FolderGroup, PathOrder> groups;
  bool git_changed = false;
  bool overflow = false;
};

// Folds one watcher message into the batch.
void filter_fs_event(FsBatch& batch, const FsMessage& message);

// Moves the groups into the direct paths and answers the "fs-changed" payload, or nothing when the
// batch has nothing to say.
std::optional<Json> flush_fs_batch(FsBatch& batch);

}  // namespace zolt::workspace
