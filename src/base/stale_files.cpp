/*
 * Scans one folder and unlinks entries that match the prefix and suffix, are not own_name and are
 * old enough by modification time. It is best effort: an unopenable folder or a failed stat or
 * unlink is passed over silently, and subfolders stay because unlinkat gets no AT_REMOVEDIR.
 */
#include "base/stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/unicode.h"

namespace zolt::base {

void remove_stale_files(const std::string& folder, std::string_view prefix, std::string_view suffix,
                        std::string_view own_name, std::int64_t max_age_s) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = lossy_utf8(entry->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name == own_name) continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Older means strictly more than the limit: exactly the limit with no fraction stays.
    const std::int64_t whole = static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(info.st_mtim.tv_sec);
    // With a limit of 60 and a file changed at 100.5 s, whole is 60 at both 160.2 and 160.7; the
    // nanoseconds keep the file at the first and remove it at the second.
    const bool older = whole > max_age_s || (whole == max_age_s && now.tv_nsec > info.st_mtim.tv_nsec);
    if (!older) continue;
    (void)::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace zolt::base
