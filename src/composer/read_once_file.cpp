/*
 * Deletes a file some time after it was last read, using inotify on a background thread.
 * remove_once_read opens the file's directory, notes the inode, adds the watch and hands both
 * descriptors to watch_and_remove, which waits for reading to go quiet or the time limit to pass
 * and then unlinks by name. If a setup step fails, the file stays in place.
 */
#include "composer/read_once_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/root_dir.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/unique_fd.h"

namespace zolt::composer {

namespace {

// An agent may read a file more than once (a first look, then all of it): quiet this long after a
// read, it is done with it.
constexpr std::int64_t kQuietAfterReadMs = 60'000;
constexpr std::int64_t kUnreadLimitMs = 24LL * 3600 * 1000;

void watch_and_remove(base::UniqueFd dir, std::string name, ino_t inode, base::UniqueFd notify) {
  const std::int64_t limit = base::monotonic_ms() + kUnreadLimitMs;
  std::int64_t last_read = -1;
  while (true) {
    const std::int64_t now = base::monotonic_ms();
    // After a read at 10,000 ms the file is due at 70,000; another read at 50,000 moves that to
    // 110,000. The overall limit still applies.
    if (now >= limit || (last_read >= 0 && now - last_read >= kQuietAfterReadMs)) break;
    const std::int64_t until = last_read >= 0 ? std::min(limit, last_read + kQuietAfterReadMs) : limit;
    pollfd entry{notify.get(), POLLIN, 0};
    // A timeout, at most an hour away, or an interrupted wait goes round again and works out the
    // deadlines afresh.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(until - now, 3'600'000)));
    if (ready <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = ::read(notify.get(), buffer, sizeof buffer);
    if (got <= 0) continue;
    bool gone = false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & (IN_CLOSE_NOWRITE | IN_ACCESS)) last_read = base::monotonic_ms();
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (gone) return;  // replaced or removed by someone else: nothing of ours remains to remove
  }
  // Another file may have taken the name by now, so it is looked up again and its inode compared
  // before unlinking.
  struct stat info{};
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_ino == inode) {
    ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

}  // namespace

void remove_once_read(const std::string& folder, const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return;
  auto root = base::RootDir::open(folder);
  if (!root) return;
  base::UniqueFd dir(::openat(root->fd(), relative.substr(0, slash).c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return;
  std::string name = relative.substr(slash + 1);
  struct stat info{};
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
  base::UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!notify) return;
  // inotify_add_watch takes a path, not a directory descriptor; /proc/self/fd keeps the lookup in
  // the directory already opened, even if that has been renamed since.
  const std::string path = "/proc/self/fd/" + std::to_string(dir.get()) + "/" + name;
  if (::inotify_add_watch(notify.get(), path.c_str(),
                          IN_ACCESS | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW) < 0) {
    return;
  }
  // The lambda shares ownership of the descriptors until the thread moves them into
  // watch_and_remove.
  auto shared_dir = std::make_shared<base::UniqueFd>(std::move(dir));
  auto shared_notify = std::make_shared<base::UniqueFd>(std::move(notify));
  (void)base::start_thread("zolt-read-once", [shared_dir, shared_notify, name, inode = info.st_ino] {
    watch_and_remove(std::move(*shared_dir), name, inode, std::move(*shared_notify));
  });
}

}  // namespace zolt::composer
