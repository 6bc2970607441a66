// Workspace paths as (root, path below it), and the descriptors that every file operation goes through.
// A path is confined by name first (links followed, the answer required inside a root), then opened
// beneath the root's descriptor with no link followed, so that a folder swapped for a link between
// the two steps cannot take the operation outside.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/result.h"
#include "base/root_dir.h"
#include "base/unique_fd.h"

namespace zolt::workspace {

struct ConfinedPath {
  std::string path;      // canonical, what results carry
  std::string root;      // the root that holds it
  std::string relative;  // below the root; empty for the root itself
};

// As resolve_in_workspace, split by the root that holds the answer.
Result<ConfinedPath> confine_path(const std::vector<std::string>& roots, std::string_view path);

// As resolve_entry_in_workspace: a final link is the link itself.
Result<ConfinedPath> confine_entry(const std::vector<std::string>& roots, std::string_view path);

// As new_entry_path: the name checked, the existing parent confined, the name not looked up.
Result<ConfinedPath> confine_new_entry(const std::vector<std::string>& roots, std::string_view path);

enum class Confine { Target, Entry, NewEntry };

struct OpenedPath {
  ConfinedPath where;
  base::UniqueFd fd;
};

// Confines `path` and opens it beneath its root with `flags`. A link that appears on the way between
// the two steps is never followed; the whole resolution is tried again a few times before its ELOOP
// is answered.
Result<OpenedPath> open_in_workspace(const std::vector<std::string>& roots, std::string_view path, int flags);

struct OpenedEntry {
  ConfinedPath where;
  base::DirEntryRef entry;  // the folder holding it, opened beneath the root, and its name
};

// Confines `path` as `how` says and opens the folder that holds it beneath its root, for operations
// on the entry itself (create, write, rename, remove). Any workspace root (also one inside another)
// is refused with InvalidInput `root_refusal`.
Result<OpenedEntry> open_entry_in_workspace(const std::vector<std::string>& roots, std::string_view path,
                                            Confine how, std::string_view root_refusal);

}  // namespace zolt::workspace
