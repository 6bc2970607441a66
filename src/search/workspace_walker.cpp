#include "search/workspace_walker.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/thread.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "search/detail/trim.h"

namespace zolt::search {

// The ignore files of one folder, linked to those of the folders above it.
struct DirRules {
  std::string dir;  // absolute, without a trailing "/" ("" for the file-system root)
  IgnoreRules ignore;
  IgnoreRules gitignore;
  IgnoreRules exclude;
  // The folder holds ".git": a repository's root, above which .gitignore files no longer apply.
  bool has_git = false;
  std::shared_ptr<const DirRules> parent;
};

namespace {

using RulesPtr = std::shared_ptr<const DirRules>;

struct RawEntry {
  std::string name;
  EntryType type = EntryType::Other;
};

// The record getdents64 fills in (glibc declares no type for it).
struct LinuxDirent {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

EntryType type_of(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Dir;
    case DT_LNK: return EntryType::Symlink;
    default: return EntryType::Other;
  }
}

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Dir;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// Lists a folder with getdents64 straight on the descriptor (fewer system calls than opendir,
// which matters on file systems where each call is expensive); false when it cannot be opened.
bool list_dir(const std::string& path, std::vector<RawEntry>& out) {
  out.clear();
  const int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    for (long offset = 0; offset < got;) {
      const auto* item = reinterpret_cast<const LinuxDirent*>(buffer + offset);
      offset += item->d_reclen;
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      EntryType type = EntryType::Other;
      if (item->d_type == DT_UNKNOWN) {
        struct stat info {};
        type = ::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? type_of_mode(info.st_mode) : EntryType::Other;
      } else {
        type = type_of(item->d_type);
      }
      out.push_back(RawEntry{std::string(name), type});
    }
  }
  ::close(fd);
  return true;
}

// One ignore file, read as a file the repository controls: a link is followed only to a regular
// file that stays beneath `base_fd`, and a FIFO, a device or a file above the cap adds no rules
// rather than stalling or exhausting the walk.
IgnoreRules rules_from_file(int base_fd, const std::string& relative) {
  auto text = base::read_untrusted_file(base_fd, relative, base::kUntrustedFileCap, base::UntrustedLinks::BeneathDir);
  if (!text) return {};
  return IgnoreRules::from_text(*text);
}

// Where a folder's ignore files are read from: a folder open as the base and the folder's path
// below it ("" for the base itself, else ending in "/").
struct RulesSource {
  int base_fd = -1;
  std::string prefix;
};

// The rules of folder `dir` given which ignore files it holds; `parent` when it holds none.
// `git_dir` says ".git" is a folder (with info/exclude), `has_git` that ".git" exists at all.
RulesPtr rules_for(const std::string& dir, const RulesSource& source, bool has_ignore, bool has_gitignore, bool has_git,
                   bool git_dir, const RulesPtr& parent) {
  if (!has_ignore && !has_gitignore && !has_git) return parent;
  auto rules = std::make_shared<DirRules>();
  rules->dir = dir;
  rules->has_git = has_git;
  if (has_ignore) rules->ignore = rules_from_file(source.base_fd, source.prefix + ".ignore");
  if (has_gitignore) rules->gitignore = rules_from_file(source.base_fd, source.prefix + ".gitignore");
  if (git_dir) rules->exclude = rules_from_file(source.base_fd, source.prefix + ".git/info/exclude");
  rules->parent = parent;
  return rules;
}

bool exists_at(int dir_fd, const char* name) {
  struct stat info {};
  return ::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The rules of the folders above `root`, from the file-system root down to root's parent. Each
// folder's files are read beneath that folder.
RulesPtr parent_rules(const std::string& root) {
  RulesPtr rules;
  std::size_t slash = root.find('/');
  while (slash != std::string::npos && slash + 1 < root.size()) {
    const std::string dir = root.substr(0, slash);
    const base::UniqueFd dir_fd(::open(dir.empty() ? "/" : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd) {
      struct stat git {};
      const bool has_git = ::fstatat(dir_fd.get(), ".git", &git, AT_SYMLINK_NOFOLLOW) == 0;
      rules = rules_for(dir, RulesSource{dir_fd.get(), ""}, exists_at(dir_fd.get(), ".ignore"),
                        exists_at(dir_fd.get(), ".gitignore"), has_git, has_git && S_ISDIR(git.st_mode), rules);
    }
    slash = root.find('/', slash + 1);
  }
  return rules;
}

// .ignore beats .gitignore beats info/exclude; within each kind the nearest folder with a
// matching line decides. As in git, the .gitignore files and the exclude file of folders above the
// nearest repository root do not apply.
Decision match_ignore_files(const DirRules* rules, std::string_view path, bool is_dir) {
  Decision by_ignore = Decision::None, by_gitignore = Decision::None, by_exclude = Decision::None;
  bool past_repository = false;
  for (const DirRules* level = rules; level; level = level->parent.get()) {
    if (path.size() <= level->dir.size()) continue;
    const std::string_view relative = path.substr(level->dir.size() + 1);
    if (by_ignore == Decision::None) by_ignore = level->ignore.matched(relative, is_dir);
    if (by_ignore != Decision::None) return by_ignore;
    if (!past_repository) {
      if (by_gitignore == Decision::None) by_gitignore = level->gitignore.matched(relative, is_dir);
      if (by_exclude == Decision::None) by_exclude = level->exclude.matched(relative, is_dir);
    }
    past_repository = past_repository || level->has_git;
  }
  return by_gitignore != Decision::None ? by_gitignore : by_exclude;
}

struct DirJob {
  std::string path;
  std::size_t depth = 0;
  RulesPtr rules;  // the rules that apply to this folder's entries' parent chain
};

}  // namespace

// The work shared by the two ways of walking: list one folder and decide about its entries.
class Walk {
 public:
  explicit Walk(const WorkspaceWalker& walker)
      : m_walker(walker),
        m_root_fd(::open(walker.m_root.empty() ? "/" : walker.m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

  enum class Listing { Listed, Failed, Quit };

  // Lists `job`'s folder and calls `on_kept(path, name, type, depth, rules)` for each entry the
  // filter, the globs and the ignore files keep, in the order the file system lists them.
  template <typename OnKept>
  Listing list_kept(const DirJob& job, std::vector<RawEntry>& entries, OnKept&& on_kept) const {
    const std::size_t depth = job.depth + 1;
    if (m_walker.m_max_depth && depth > *m_walker.m_max_depth) return Listing::Listed;
    if (!list_dir(job.path, entries)) return Listing::Failed;
    bool has_ignore = false, has_gitignore = false, has_git = false, git_dir = false;
    for (const auto& raw : entries) {
      if (raw.name == ".ignore") has_ignore = true;
      if (raw.name == ".gitignore") has_gitignore = true;
      if (raw.name == ".git") {
        has_git = true;
        git_dir = raw.type == EntryType::Dir;
      }
    }
    const bool has_rules = has_ignore || has_gitignore || has_git;
    const RulesPtr rules =
        has_rules ? rules_for(job.path, source_of(job.path), has_ignore, has_gitignore, has_git, git_dir, job.rules) : job.rules;
    std::string path;
    for (const auto& raw : entries) {
      if (m_walker.m_filter && !m_walker.m_filter(raw.name, depth)) continue;
      path.assign(job.path);
      path += '/';
      path += raw.name;
      if (!keep(path, raw.type == EntryType::Dir, rules.get())) continue;
      if (on_kept(path, raw.name, raw.type, depth, rules) == WalkState::Quit) return Listing::Quit;
    }
    return Listing::Listed;
  }

  // Depth first on this thread: each kept entry is visited, and a folder walked, before the next.
  WalkState walk_depth_first(const DirJob& job, const WalkVisitor& visit) const {
    std::vector<RawEntry> entries;
    const Listing listing = list_kept(job, entries, [&](const std::string& path, std::string_view name, EntryType type,
                                                        std::size_t depth, const RulesPtr& rules) {
      if (visit(WalkEntry{path, name, depth, type}) == WalkState::Quit) return WalkState::Quit;
      if (type != EntryType::Dir) return WalkState::Continue;
      return walk_depth_first(DirJob{path, depth, rules}, visit);
    });
    if (listing == Listing::Failed) return visit(WalkEntry{job.path, {}, job.depth, EntryType::Error});
    return listing == Listing::Quit ? WalkState::Quit : WalkState::Continue;
  }

  bool keep(std::string_view path, bool is_dir, const DirRules* rules) const {
    if (m_walker.m_has_overrides) {
      const std::string_view relative = path.substr(m_walker.m_root.size() + 1);
      // Includes were added as plain lines and excludes with "!", so the decision reads inverted.
      switch (m_walker.m_overrides.matched(relative, is_dir)) {
        case Decision::Ignore: return true;
        case Decision::Whitelist: return false;
        case Decision::None:
          if (!is_dir && m_walker.m_overrides.ignore_count() > 0) return false;
          break;
      }
    }
    return match_ignore_files(rules, path, is_dir) != Decision::Ignore;
  }

 private:
  // A walked folder's ignore files are read beneath the root, so a link in the tree cannot lead
  // the reads out of it.
  RulesSource source_of(const std::string& dir) const {
    if (dir.size() <= m_walker.m_root.size()) return RulesSource{m_root_fd.get(), ""};
    return RulesSource{m_root_fd.get(), dir.substr(m_walker.m_root.size() + 1) + "/"};
  }

  const WorkspaceWalker& m_walker;
  base::UniqueFd m_root_fd;
};

Result<WorkspaceWalker> WorkspaceWalker::create(std::string root, const std::vector<std::string>& include,
                                                const std::vector<std::string>& exclude) {
  WorkspaceWalker walker;
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  walker.m_root = root == "/" ? std::string() : std::move(root);
  walker.m_filter = [](std::string_view name, std::size_t) { return name != ".git"; };
  for (const auto& glob : include) {
    const std::string_view trimmed = detail::trim_unicode_space(glob);
    if (trimmed.empty()) continue;
    auto added = walker.m_overrides.add_line(trimmed);
    if (!added) return std::unexpected(AppError::invalid_input(fmt::format("bad include glob '{}': {}", glob, added.error())));
  }
  for (const auto& glob : exclude) {
    const std::string_view trimmed = detail::trim_unicode_space(glob);
    if (trimmed.empty()) continue;
    auto added = walker.m_overrides.add_line("!" + std::string(trimmed));
    if (!added) return std::unexpected(AppError::invalid_input(fmt::format("bad exclude glob '{}': {}", glob, added.error())));
  }
  walker.m_has_overrides = !walker.m_overrides.empty();
  return walker;
}

namespace {

DirJob root_job(const std::string& root) { return DirJob{root, 0, parent_rules(root.empty() ? "/" : root)}; }

WalkState report_root(const std::string& root, const WalkVisitor& visit) {
  struct stat info {};
  const std::string shown = root.empty() ? "/" : root;
  const bool ok = ::lstat(shown.c_str(), &info) == 0;
  const WalkEntry entry{shown, {}, 0, ok ? type_of_mode(info.st_mode) : EntryType::Error};
  return visit(entry);
}

}  // namespace

void WorkspaceWalker::run(const WalkVisitor& visit) const {
  if (report_root(m_root, visit) == WalkState::Quit) return;
  Walk(*this).walk_depth_first(root_job(m_root), visit);
}

void WorkspaceWalker::run_parallel(std::size_t threads, const std::function<WalkVisitor()>& make_visitor) const {
  if (threads <= 1) {
    run(make_visitor());
    return;
  }
  // Every kept entry, file or folder, is one work item, so the files of one large folder are
  // searched by all threads; a folder's item lists it and queues what it keeps.
  struct Item {
    std::string path;
    std::size_t name_at = 0;
    std::size_t depth = 0;
    EntryType type = EntryType::Dir;
    RulesPtr rules;  // for a folder: the rules of the folders above it
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> stack;
    std::size_t active = 0;
    std::atomic<bool> quit{false};
  } shared;
  shared.stack.push_back(Item{m_root, m_root.size(), 0, EntryType::Dir, root_job(m_root).rules});
  Walk walk(*this);

  const auto work = [&](const WalkVisitor& visit) {
    std::vector<RawEntry> entries;
    std::vector<Item> found;
    for (;;) {
      Item item;
      {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.quit || !shared.stack.empty() || shared.active == 0; });
        if (shared.quit || shared.stack.empty()) {
          shared.changed.notify_all();
          return;
        }
        item = std::move(shared.stack.back());
        shared.stack.pop_back();
        ++shared.active;
      }
      WalkState state = WalkState::Continue;
      if (item.depth == 0) {
        state = report_root(m_root, visit);
      } else {
        const std::string_view name = std::string_view(item.path).substr(item.name_at);
        state = visit(WalkEntry{item.path, name, item.depth, item.type});
      }
      found.clear();
      if (state == WalkState::Continue && item.type == EntryType::Dir && !shared.quit) {
        const auto listing = walk.list_kept(
            DirJob{item.path, item.depth, item.rules}, entries,
            [&](const std::string& path, std::string_view name, EntryType type, std::size_t depth, const RulesPtr& rules) {
              found.push_back(Item{path, path.size() - name.size(), depth, type, rules});
              return WalkState::Continue;
            });
        if (listing == Walk::Listing::Failed) state = visit(WalkEntry{item.path, {}, item.depth, EntryType::Error});
      }
      std::lock_guard lock(shared.mutex);
      --shared.active;
      if (state == WalkState::Quit) shared.quit = true;
      // Reversed, so that the stack hands them out in listing order.
      for (auto it = found.rbegin(); it != found.rend(); ++it) shared.stack.push_back(std::move(*it));
      if (shared.quit || found.size() > 1 || (shared.stack.empty() && shared.active == 0)) {
        shared.changed.notify_all();
      } else if (found.size() == 1) {
        shared.changed.notify_one();
      }
    }
  };

  std::vector<std::thread> started;
  for (std::size_t i = 1; i < threads; ++i) {
    auto thread = base::start_joinable_thread(fmt::format("zolt-walker-{}", i), [&work, visit = make_visitor()] { work(visit); });
    if (thread) started.push_back(std::move(*thread));
  }
  work(make_visitor());
  for (auto& thread : started) thread.join();
}

namespace {

// One folder of a walk in order: queued for listing, being listed, then listed with what it keeps.
struct AheadFolder {
  enum class State { Queued, Taken, Listed };
  DirJob job;
  State state = State::Queued;
  Walk::Listing listing = Walk::Listing::Listed;
  struct Kept {
    std::string path;
    std::size_t name_at = 0;
    EntryType type = EntryType::Other;
    std::shared_ptr<AheadFolder> folder;  // for a kept folder: its own listing
  };
  std::vector<Kept> kept;
};

using AheadPtr = std::shared_ptr<AheadFolder>;

// Most kept entries listed ahead and not yet visited; helpers wait beyond it, so a walk that stops
// early (a listing's limit) or a slow visitor does not hold a whole large tree in memory.
constexpr std::size_t kAheadEntries = 1 << 18;

class ReadAhead {
 public:
  explicit ReadAhead(const Walk& walk) : m_walk(walk) {}

  // Lists `folder` and queues its kept folders (the first of them on top, as the visit wants them).
  void list(const AheadPtr& folder) {
    std::vector<RawEntry> entries;
    std::vector<AheadFolder::Kept> kept;
    const auto listing = m_walk.list_kept(
        folder->job, entries,
        [&](const std::string& path, std::string_view name, EntryType type, std::size_t depth, const RulesPtr& rules) {
          AheadPtr sub;
          if (type == EntryType::Dir) sub = std::make_shared<AheadFolder>(AheadFolder{DirJob{path, depth, rules}});
          kept.push_back(AheadFolder::Kept{path, path.size() - name.size(), type, std::move(sub)});
          return WalkState::Continue;
        });
    std::lock_guard lock(m_mutex);
    folder->listing = listing;
    folder->kept = std::move(kept);
    folder->state = AheadFolder::State::Listed;
    m_ahead += folder->kept.size();
    for (auto it = folder->kept.rbegin(); it != folder->kept.rend(); ++it) {
      if (it->folder) m_queue.push_back(it->folder);
    }
    m_changed.notify_all();
  }

  // A helper thread: lists queued folders until the walk ends.
  void help() {
    for (;;) {
      AheadPtr folder;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done || (!m_queue.empty() && m_ahead < kAheadEntries); });
        if (m_done) return;
        folder = std::move(m_queue.back());
        m_queue.pop_back();
        // The visit may have listed it itself meanwhile.
        if (folder->state != AheadFolder::State::Queued) continue;
        folder->state = AheadFolder::State::Taken;
      }
      list(folder);
    }
  }

  // The visit's side: `folder` listed, by the visit itself when no helper has taken it yet.
  void wait_listed(const AheadPtr& folder) {
    {
      std::unique_lock lock(m_mutex);
      if (folder->state == AheadFolder::State::Queued) {
        folder->state = AheadFolder::State::Taken;
        lock.unlock();
        list(folder);
        return;
      }
      m_changed.wait(lock, [&] { return folder->state == AheadFolder::State::Listed; });
    }
  }

  void visited(std::size_t entries) {
    std::lock_guard lock(m_mutex);
    m_ahead -= entries;
    m_changed.notify_all();
  }

  void finish() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_changed.notify_all();
  }

 private:
  const Walk& m_walk;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<AheadPtr> m_queue;
  std::size_t m_ahead = 0;
  bool m_done = false;
};

// The visit of `run`, taking each folder's listing from the read-ahead.
WalkState visit_in_order(ReadAhead& ahead, const AheadPtr& folder, const WalkVisitor& visit) {
  ahead.wait_listed(folder);
  if (folder->listing == Walk::Listing::Failed) {
    return visit(WalkEntry{folder->job.path, {}, folder->job.depth, EntryType::Error});
  }
  std::vector<AheadFolder::Kept> kept = std::move(folder->kept);
  const std::size_t depth = folder->job.depth + 1;
  WalkState state = WalkState::Continue;
  for (const auto& entry : kept) {
    const std::string_view name = std::string_view(entry.path).substr(entry.name_at);
    state = visit(WalkEntry{entry.path, name, depth, entry.type});
    if (state == WalkState::Continue && entry.folder) state = visit_in_order(ahead, entry.folder, visit);
    if (state == WalkState::Quit) break;
  }
  ahead.visited(kept.size());
  return state;
}

}  // namespace

void WorkspaceWalker::run_in_order(std::size_t threads, const WalkVisitor& visit) const {
  if (threads <= 1) {
    run(visit);
    return;
  }
  if (report_root(m_root, visit) == WalkState::Quit) return;
  Walk walk(*this);
  ReadAhead ahead(walk);
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    auto thread = base::start_joinable_thread(fmt::format("zolt-listing-{}", i), [&ahead] { ahead.help(); });
    if (thread) helpers.push_back(std::move(*thread));
  }
  const auto root = std::make_shared<AheadFolder>(AheadFolder{root_job(m_root)});
  (void)visit_in_order(ahead, root, visit);
  ahead.finish();
  for (auto& thread : helpers) thread.join();
}

Result<std::vector<WorkspaceWalker>> workspace_walkers(const std::vector<std::string>& roots,
                                                       const std::vector<std::string>& include,
                                                       const std::vector<std::string>& exclude) {
  std::vector<WorkspaceWalker> walkers;
  walkers.reserve(roots.size());
  for (const auto& root : roots) walkers.push_back(TRY(WorkspaceWalker::create(root, include, exclude)));
  return walkers;
}

std::size_t walk_thread_count() {
  const unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return 1;
  return std::min<std::size_t>(count, 12);
}

}  // namespace zolt::search
