#include "base/root_dir.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>

namespace zolt::base {

namespace {

// Cleared once the kernel answers ENOSYS, so later calls go straight to the walk.
std::atomic<bool> g_have_openat2{true};

int openat2_beneath(int root_fd, const std::string& relative, int flags, mode_t mode, UniqueFd& out) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | __O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // EAGAIN means a rename raced the lookup; a bounded number of tries keeps a rename loop run by
  // someone else from holding the caller here.
  for (int tries = 0;; ++tries) {
    const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out.reset(static_cast<int>(fd));
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || tries == 64) return errno;
  }
}

// "." for the root itself, so that both ways open the root's own descriptor afresh.
std::string relative_or_dot(std::string_view relative) {
  return relative.empty() ? std::string(".") : std::string(relative);
}

// A name on the way that is not a folder: ELOOP when it is a link (as openat2 answers), else ENOTDIR.
int link_or_not_folder(int dir_fd, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) return ELOOP;
  return ENOTDIR;
}

}  // namespace

int open_beneath_by_names(int root_fd, std::string_view relative, int flags, mode_t mode, UniqueFd& out) {
  UniqueFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return errno;
  std::string_view rest = relative;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
      if (slash == std::string_view::npos && name.empty() && relative.empty()) {
        // The root itself.
        UniqueFd self(::openat(current.get(), ".", flags | O_CLOEXEC, mode));
        if (!self) return errno;
        out = std::move(self);
        return 0;
      }
      return EXDEV;
    }
    if (slash == std::string_view::npos) {
      UniqueFd last(::openat(current.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!last) return errno;
      // With O_PATH a final link is opened as the link itself; it is refused like any other link.
      if ((flags & O_PATH) != 0) {
        struct stat info {};
        if (::fstat(last.get(), &info) != 0) return errno;
        if (S_ISLNK(info.st_mode)) return ELOOP;
      }
      out = std::move(last);
      return 0;
    }
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno == ENOTDIR ? link_or_not_folder(current.get(), name) : errno;
    current = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

int open_beneath(int root_fd, std::string_view relative, int flags, mode_t mode, UniqueFd& out) {
  const std::string path = relative_or_dot(relative);
  if (g_have_openat2.load(std::memory_order_relaxed)) {
    const int err = openat2_beneath(root_fd, path, flags, mode, out);
    if (err != ENOSYS) return err;
    g_have_openat2.store(false, std::memory_order_relaxed);
  }
  return open_beneath_by_names(root_fd, relative, flags, mode, out);
}

Result<RootDir> RootDir::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  return RootDir(path, std::move(fd));
}

std::string RootDir::full_path(std::string_view relative) const {
  if (relative.empty()) return m_path;
  if (m_path == "/") return "/" + std::string(relative);
  return m_path + "/" + std::string(relative);
}

Result<UniqueFd> RootDir::open_beneath(std::string_view relative, int flags, mode_t mode) const {
  UniqueFd out;
  if (const int err = base::open_beneath(m_fd.get(), relative, flags, mode, out); err != 0) {
    return std::unexpected(errno_error_for_path(err, full_path(relative)));
  }
  return out;
}

Result<DirEntryRef> RootDir::parent_of(std::string_view relative) const {
  if (relative.empty()) return std::unexpected(AppError::invalid_input("the root has no parent here: " + m_path));
  const std::size_t slash = relative.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  DirEntryRef ref;
  ref.dir = TRY(open_beneath(folder, O_PATH | O_DIRECTORY));
  ref.name = std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  return ref;
}

}  // namespace zolt::base
