/*
 * Watches every folder below the workspace roots with inotify and reports changes in batches.
 * Starting sets up all watches on the calling thread, then hands the shared state to one thread
 * that sleeps until an event comes, gathers more for a fixed window and passes the flushed batch
 * to the emitter. inotify watches single folders, so the map from watch descriptor to path must
 * follow each folder that appears or goes. An eventfd written by the destructor ends the thread.
 */
#include "workspace/workspace_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/thread.h"
#include "base/time.h"
#include "platform/events.h"
#include "workspace/detail/dir_handle.h"
#include "workspace/file_names.h"
#include "workspace/fs_batch.h"

namespace zolt::workspace {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the call fail if a folder was swapped for a file or link
// before its watch was added. IN_EXCL_UNLINK drops events for files already unlinked but still
// open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW |
                                     IN_ONLYDIR | IN_EXCL_UNLINK;

std::string errno_text(int err) { return IoError::from_errno(err).text; }

}  // namespace

struct WorkspaceWatcher::Shared {
  base::UniqueFd inotify;
  base::UniqueFd wake;
  std::vector<std::string> roots;
  FsChangedEmitter emitter;
  WatcherOptions options;
  mutable std::mutex lock;  // guards `folders` for watched_folders() from other threads
  std::unordered_map<int, std::string> folders;

  // Adds a watch on `folder` and every folder below it. When `report` is set, every entry found is
  // recorded as created: they may have appeared before the watch was in place.
  // Answers 0 or the errno of the watch on `folder` itself.
  int watch_tree(const std::string& folder, std::vector<std::string>* report) {
    // The watch goes in before the listing, so an entry made in between is caught by one or the
    // other. An inode already watched yields its old descriptor, so a folder renamed within the
    // tree has its path replaced here.
    const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), kWatchMask);
    if (wd < 0) return errno;
    {
      std::lock_guard guard(lock);
      folders[wd] = folder;
    }
    detail::DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = join_path(folder, name);
      if (report) report->push_back(child);
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        // lstat keeps links to folders out, as DT_DIR does, so the recursion cannot loop through a
        // link.
        is_dir = ::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (!is_dir) continue;
      // Running out of watches means changes would go unseen: that must not pass silently. A
      // folder that may not be read is left unwatched.
      const int err = watch_tree(child, report);
      if (err == ENOSPC || err == ENOMEM) return err;
    }
    return 0;
  }

  // Reads every pending inotify event and folds it into the batch.
  void drain(FsBatch& batch) {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // EAGAIN means the queue is empty, the normal way out of this loop.
        if (errno != EAGAIN) filter_fs_event(batch, FsMessage{.error = errno_text(errno)});
        return;
      }
      if (n == 0) return;
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        // Records vary in length: each is followed by len bytes holding the padded name.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        handle(batch, *event);
      }
    }
  }

  void handle(FsBatch& batch, const inotify_event& event) {
    // Must come first: an overflow event belongs to no watch, so the lookup below would discard it
    // and the lost changes would go unnoticed.
    if (event.mask & IN_Q_OVERFLOW) {
      filter_fs_event(batch, FsMessage{.kind = FsEventKind::Other, .rescan = true});
      return;
    }
    // Copied so that the lock is released before watch_tree, which takes the same non-recursive
    // mutex.
    std::string folder;
    {
      std::lock_guard guard(lock);
      auto found = folders.find(event.wd);
      if (found == folders.end()) return;
      folder = found->second;
      // The kernel sends this last event once a watch is gone, for instance after its folder was
      // deleted.
      if (event.mask & IN_IGNORED) {
        folders.erase(found);
        return;
      }
    }
    const std::string path = event.len > 0 ? join_path(folder, event.name) : folder;
    FsMessage message;
    // A rename is not paired up: the old path arrives as Remove and the new one as Create.
    message.kind = (event.mask & (IN_CREATE | IN_MOVED_TO))     ? FsEventKind::Create
                   : (event.mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) ? FsEventKind::Remove
                                                                                 : FsEventKind::Modify;
    message.paths.push_back(path);
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
      // A new folder: watch it and everything already inside it, and report what was found there.
      if (watch_tree(path, &message.paths) != 0) message.rescan = true;
    }
    filter_fs_event(batch, message);
  }

  // Waits for readiness until `deadline_ms` (monotonic; negative waits without limit). False when the
  // watcher is being stopped.
  bool wait(std::int64_t deadline_ms) {
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const std::int64_t now = base::monotonic_ms();
    const int timeout = deadline_ms < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline_ms - now));
    const int ready = ::poll(fds, 2, timeout);
    // Only the wake descriptor means stop. A timeout or an interrupted poll also answers true, and
    // the drain that follows then finds nothing to read.
    return !(ready > 0 && (fds[1].revents & POLLIN));
  }

  void run() {
    while (true) {
      if (!wait(-1)) return;
      FsBatch batch;
      batch.roots = roots;
      drain(batch);
      // The window is fixed when the first events have been read and later ones do not extend it,
      // so a steady stream of changes is still reported.
      const std::int64_t deadline = base::monotonic_ms() + options.window_ms;
      while (base::monotonic_ms() < deadline) {
        // Stopping within the window drops the batch gathered so far.
        if (!wait(deadline)) return;
        drain(batch);
      }
      if (auto payload = flush_fs_batch(batch)) emitter(*payload);
    }
  }
};

// The counter is never read back, so it stays readable and every later wait also sees the stop.
// The emitter runs on the watcher thread and must not release the last reference, since a thread
// cannot join itself.
WorkspaceWatcher::~WorkspaceWatcher() {
  if (m_shared && m_shared->wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_shared->wake.get(), &one, sizeof one);
  }
  if (m_thread.joinable()) m_thread.join();
}

std::size_t WorkspaceWatcher::watched_folders() const {
  std::lock_guard guard(m_shared->lock);
  return m_shared->folders.size();
}

Result<std::shared_ptr<WorkspaceWatcher>> start_workspace_watcher(const std::vector<std::string>& roots,
                                                                 FsChangedEmitter emitter, WatcherOptions options) {
  auto shared = std::make_shared<WorkspaceWatcher::Shared>();
  shared->roots = roots;
  shared->emitter = std::move(emitter);
  shared->options = options;
  shared->inotify = base::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!shared->inotify) {
    return std::unexpected(AppError::internal("could not start file watcher: " + errno_text(errno)));
  }
  shared->wake = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->wake) return std::unexpected(AppError::internal("could not start file watcher: " + errno_text(errno)));
  for (const auto& root : roots) {
    // No report is asked for here: entries present at the start are not changes.
    if (const int err = shared->watch_tree(root, nullptr); err != 0) {
      return std::unexpected(AppError::internal("could not watch " + root + ": " + errno_text(err)));
    }
  }
  std::shared_ptr<WorkspaceWatcher> watcher(new WorkspaceWatcher());
  watcher->m_shared = shared;
  // The thread holds its own reference to the shared state.
  auto thread = base::start_joinable_thread("zolt-watcher", [shared] { shared->run(); });
  if (!thread) return std::unexpected(AppError::internal(thread.error().text()));
  watcher->m_thread = std::move(*thread);
  return watcher;
}

FsChangedEmitter broadcast_fs_changed() {
  return [](const Json& payload) { platform::emit_event("fs-changed", payload); };
}

}  // namespace zolt::workspace
