/*
 * Sorts watcher messages into one batch and turns it into a payload. Each path is dropped, noted
 * as a git change, gathered under its build folder, or kept as a direct path. The flush then
 * merges the build folder groups into the direct paths, listing a group in full or naming just its
 * folder. The caps keep a large build from flooding the payload, and the overflow flag tells that
 * the paths may be incomplete.
 */
#include "workspace/fs_batch.h"

#include <array>
#include <string_view>

#include "base/unicode.h"
#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

constexpr std::array<std::string_view, 13> kBuildFolders = {
    "node_modules", "target", "dist", "build", "out", ".next", ".nuxt", ".svelte-kit",
    ".turbo", ".parcel-cache", ".gradle", "__pycache__", ".venv"};
constexpr std::string_view kBatchTempSuffix = ".zolt-tmp";

// Empty parts are skipped, so "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) parts.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

bool is_build_folder(std::string_view name) {
  for (auto folder : kBuildFolders) {
    if (folder == name) return true;
  }
  return false;
}

// A leading dot does not start an extension: "index.lock" matches, ".lock" does not.
bool has_lock_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "lock";
}

// The deepest root containing the path (the later one on a tie), or nothing.
std::optional<std::string> deepest_root(const std::vector<std::string>& roots, std::string_view path) {
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  for (const auto& root : roots) {
    if (!path_is_within(path, root)) continue;
    const std::size_t depth = components(root).size();
    if (!best || depth >= best_depth) {
      best = root;
      best_depth = depth;
    }
  }
  return best;
}

void add_direct(FsBatch& batch, const std::string& path) {
  if (batch.direct.size() >= kDirectPathCap) {
    batch.overflow = true;
    return;
  }
  batch.direct.insert(path);
}

void classify(FsBatch& batch, const std::string& path) {
  const std::string_view last = last_component(path);
  if (base::lossy_utf8(last).ends_with(kBatchTempSuffix)) return;
  const auto root = deepest_root(batch.roots, path);
  // Cuts off the root and its separator: "/w/target/a.o" under "/w" becomes "target/a.o". The root
  // "/" is itself the separator, so one byte goes. The min covers a path equal to its root, where
  // the cut would lie past the end.
  const std::string_view relative =
      root ? std::string_view(path).substr(std::min(path.size(), root->size() == 1 ? 1 : root->size() + 1))
           : std::string_view(path);
  const auto parts = components(relative);
  if (parts.empty()) {
    add_direct(batch, path);
    return;
  }
  // The first ".git" component decides, and such a path is not listed itself. Lock files and
  // anything under objects, logs or lfs are ignored; ".git/HEAD" sets the flag.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] != ".git") continue;
    if (has_lock_extension(parts.back())) return;
    if (i + 1 < parts.size() && (parts[i + 1] == "objects" || parts[i + 1] == "logs" || parts[i + 1] == "lfs")) return;
    batch.git_changed = true;
    return;
  }
  // The last component is left out, so a change to "target" itself is a direct path while
  // "target/debug/x" is grouped. The outermost build folder wins.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!is_build_folder(parts[i])) continue;
    std::string folder = root ? *root : std::string();
    for (std::size_t k = 0; k <= i; ++k) {
      // Adds a separator unless the root "/" already supplies it.
      if (folder.empty() || folder.back() != '/') folder += '/';
      folder += parts[k];
    }
    FolderGroup& group = batch.groups[folder];
    if (group.collapsed) return;
    group.paths.insert(path);
    // The set ignores duplicates, so the 51st distinct path collapses the group. From then on its
    // paths are dropped and the folder stands for them.
    if (group.paths.size() > kGroupListingCap) {
      group.collapsed = true;
      group.paths.clear();
    }
    return;
  }
  add_direct(batch, path);
}

}  // namespace

// For normalised paths, comparing component by component is comparing bytes with the separator
// ranked below every other byte.
bool PathOrder::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes are compared unsigned, so those above 0x7F sort after ASCII.
    const auto ca = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    const auto cb = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

void filter_fs_event(FsBatch& batch, const FsMessage& message) {
  if (message.error) {
    batch.overflow = true;
    return;
  }
  // Set before the Access test, so a rescan request counts even on an event that is otherwise
  // ignored.
  if (message.rescan) batch.overflow = true;
  if (message.kind == FsEventKind::Access) return;
  for (const auto& path : message.paths) classify(batch, path);
}

std::optional<Json> flush_fs_batch(FsBatch& batch) {
  for (auto& [folder, group] : batch.groups) {
    // Groups are taken in path order, each against the direct paths gathered so far: with 480
    // present, a group of 20 is listed, one of 30 shrinks to its folder. Folder names go in even
    // at the cap.
    if (!group.collapsed && group.paths.size() + batch.direct.size() <= kDirectPathCap) {
      batch.direct.insert(group.paths.begin(), group.paths.end());
    } else {
      batch.direct.insert(folder);
    }
  }
  // Just the groups are emptied here; the direct paths and both flags keep their values.
  batch.groups.clear();
  if (batch.direct.empty() && !batch.git_changed && !batch.overflow) return std::nullopt;
  Json paths = Json::array();
  for (const auto& path : batch.direct) paths.push_back(base::lossy_utf8(path));
  Json payload = Json::object();
  payload["paths"] = std::move(paths);
  payload["gitChanged"] = batch.git_changed;
  payload["overflow"] = batch.overflow;
  return payload;
}

}  // namespace zolt::workspace
