// The workspace walker: enumerates one root folder honouring .gitignore, .ignore and
// .git/info/exclude (also those of the folders above the root), the caller's include and exclude
// globs, and an entry filter that prunes ".git". Runs depth first on one thread or on several.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "search/ignore_rules.h"

namespace zolt::search {

enum class EntryType { File, Dir, Symlink, Other, Error };

// One entry the walk reports. `path` is the root's path followed by the path below it.
struct WalkEntry {
  std::string_view path;
  std::string_view name;
  std::size_t depth = 0;  // the root is 0
  EntryType type = EntryType::Other;
};

enum class WalkState { Continue, Quit };

using WalkVisitor = std::function<WalkState(const WalkEntry&)>;
// Decides whether an entry (by name and depth) is kept and, for a folder, entered.
using EntryFilter = std::function<bool(std::string_view name, std::size_t depth)>;

struct DirRules;

class WorkspaceWalker {
 public:
  // A walker for `root` with the include and exclude globs (blank ones are left out).
  static Result<WorkspaceWalker> create(std::string root, const std::vector<std::string>& include,
                                        const std::vector<std::string>& exclude);

  // Entries deeper than `depth` are neither reported nor entered.
  void set_max_depth(std::size_t depth) { m_max_depth = depth; }
  // Replaces the filter that prunes ".git".
  void set_entry_filter(EntryFilter filter) { m_filter = std::move(filter); }

  // Walks depth first on the calling thread: each folder before its contents, the entries of one
  // folder in the order the file system lists them.
  void run(const WalkVisitor& visit) const;

  // Walks on `threads` threads; `make_visitor` gives each thread its own visitor. A visitor that
  // answers Quit stops the whole walk.
  void run_parallel(std::size_t threads, const std::function<WalkVisitor()>& make_visitor) const;

  // Walks in exactly the order of `run`, visiting on the calling thread, while `threads - 1` helper
  // threads list the folders ahead of it: a listing of a large tree costs what its slowest folders
  // do rather than the sum of them all.
  void run_in_order(std::size_t threads, const WalkVisitor& visit) const;

  const std::string& root() const { return m_root; }

 private:
  friend class Walk;
  std::string m_root;
  IgnoreRules m_overrides;
  bool m_has_overrides = false;
  std::optional<std::size_t> m_max_depth;
  EntryFilter m_filter;
};

// One walker per root, in order; the first failure ends it.
Result<std::vector<WorkspaceWalker>> workspace_walkers(const std::vector<std::string>& roots,
                                                       const std::vector<std::string>& include,
                                                       const std::vector<std::string>& exclude);

// The number of walking threads for a search: the processors available, at most 12, else 1.
std::size_t walk_thread_count();

}  // namespace zolt::search
