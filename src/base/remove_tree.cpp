/*
 * Deletes a directory tree depth first through descriptors. remove_tree handles a non-folder with
 * a plain unlink; for a folder it opens it, has remove_folder_contents empty it, then removes the
 * folder by path. The first failure ends the work, so entries already deleted stay gone.
 */
#include "base/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/unique_fd.h"

namespace zolt::base {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

int remove_folder_contents(int dir_fd) {
  // closedir closes the descriptor its stream holds, so the stream gets a duplicate and the
  // caller's dir_fd stays open for the *at calls below.
  const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return errno;
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(dup_fd));
  if (!dir) {
    const int err = errno;
    ::close(dup_fd);
    return err;
  }
  while (true) {
    // readdir returns null both at the end and on failure; clearing errno first makes the end
    // return 0.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info{};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
      UniqueFd child(::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) return errno;
      if (const int err = remove_folder_contents(child.get()); err != 0) return err;
      // AT_REMOVEDIR needs an empty folder, hence the recursion first.
      if (::unlinkat(dir_fd, entry->d_name, AT_REMOVEDIR) != 0) return errno;
    } else if (::unlinkat(dir_fd, entry->d_name, 0) != 0) {
      return errno;
    }
  }
}

int remove_tree(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno;
  if (const int err = remove_folder_contents(dir.get()); err != 0) return err;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace zolt::base
