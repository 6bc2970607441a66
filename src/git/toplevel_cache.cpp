/*
 * Remembers the repository top level found for a starting folder, so that it need not be searched
 * for again. remember_toplevel records the answer with what it depended on, and cached_toplevel
 * gives it back only while the disk and environment still agree. One mutex guards the map; file
 * checks run outside it.
 */
#include "git/toplevel_cache.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace zolt::git {

namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct Entry {
  std::filesystem::path resolved;          // the folder with links resolved, when it was recorded
  std::vector<std::filesystem::path> between;  // the resolved folder and its parents below the top level
  std::filesystem::path top;
  FileId git_entry;
};

constexpr std::size_t kMaxEntries = 256;

std::mutex g_mutex;
std::map<std::string, Entry> g_entries;

// Follows links, so a linked .git is identified by its target; has_git_entry does not, so even a
// dangling link counts there.
std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool has_git_entry(const std::filesystem::path& folder) {
  struct stat info{};
  return ::lstat((folder / ".git").c_str(), &info) == 0;
}

// Variables that send git's search elsewhere than the folder's own parents.
bool environment_moves_search() {
  // Being set is enough, even to an empty value.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM"}) {
    if (std::getenv(name)) return true;
  }
  return false;
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& start) {
  std::error_code error;
  auto path = std::filesystem::canonical(start, error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> cached_toplevel(const std::filesystem::path& start) {
  Entry entry;
  {
    std::lock_guard lock(g_mutex);
    const auto found = g_entries.find(start.string());
    if (found == g_entries.end()) return std::nullopt;
    // Copied so that the checks below need no lock and a concurrent clear cannot pull the entry
    // away.
    entry = found->second;
  }
  if (environment_moves_search()) return std::nullopt;
  // A folder that no longer resolves gives no value, which also differs from the recorded path and
  // so counts as a miss.
  if (resolved(start) != entry.resolved) return std::nullopt;
  // A .git that has since appeared in one of these folders would be a nearer repository than the
  // recorded one.
  for (const auto& folder : entry.between) {
    if (has_git_entry(folder)) return std::nullopt;
  }
  if (file_id(entry.top / ".git") != entry.git_entry) return std::nullopt;
  return entry.top.string();
}

void remember_toplevel(const std::filesystem::path& start, const std::string& top) {
  if (environment_moves_search()) return;
  const auto folder = resolved(start);
  const auto git_entry = file_id(std::filesystem::path(top) / ".git");
  if (!folder || !git_entry) return;
  Entry entry{*folder, {}, top, *git_entry};
  // The folders from the resolved one up to, not including, the top level; the top level must be above.
  std::filesystem::path step = *folder;
  // From /r/a/b with top level /r this records /r/a/b and /r/a; starting at the top level itself
  // records nothing.
  while (step != entry.top) {
    entry.between.push_back(step);
    // The file-system root is its own parent: the top level was not above the folder, so nothing
    // is stored.
    if (step == step.parent_path()) return;
    step = step.parent_path();
  }
  std::lock_guard lock(g_mutex);
  // A full map is emptied whole, which costs only new lookups.
  if (g_entries.size() >= kMaxEntries) g_entries.clear();
  g_entries[start.string()] = std::move(entry);
}

void forget_toplevels() {
  std::lock_guard lock(g_mutex);
  g_entries.clear();
}

}  // namespace zolt::git
