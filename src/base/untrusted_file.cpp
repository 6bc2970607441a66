/*
 * Opens a file first and judges it afterwards, through its descriptor. open_untrusted_file picks
 * the link policy, then checks type and size; both read functions end up there before any content
 * is read.
 */
#include "base/untrusted_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/app_error.h"
#include "base/atomic_file.h"
#include "base/unicode.h"

namespace zolt::base {

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int open_beneath(int dir_fd, const std::string& path) {
  // Zeroed because openat2 rejects a stray mode when no file is being created.
  struct open_how how {};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Retried as the kernel asks; a kernel without openat2 falls back to never following links.
    if (errno == EAGAIN || errno == EINTR) continue;
    if (errno == ENOSYS) return ::openat(dir_fd, path.c_str(), kOpenFlags | O_NOFOLLOW);
    return -1;
  }
}

}  // namespace

Result<UniqueFd> open_untrusted_file(int dir_fd, const std::string& path, std::uint64_t cap, UntrustedLinks links) {
  UniqueFd fd(links == UntrustedLinks::BeneathDir ? open_beneath(dir_fd, path)
                                                  : ::openat(dir_fd, path.c_str(), kOpenFlags | O_NOFOLLOW));
  if (!fd) {
    // ELOOP comes from a refused link, EXDEV from a path that leaves the folder.
    if (errno == ELOOP || errno == EXDEV) {
      return std::unexpected(AppError::invalid_input("not a regular file: " + lossy_utf8(path)));
    }
    return std::unexpected(errno_error_for_path(errno, path));
  }
  // fstat looks at the file already open, so swapping the path afterwards cannot change what was
  // checked.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(AppError::invalid_input("not a regular file: " + lossy_utf8(path)));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > cap) return std::unexpected(AppError::too_large(lossy_utf8(path), size, cap));
  return fd;
}

Result<std::string> read_untrusted_file(int dir_fd, const std::string& path, std::uint64_t cap, UntrustedLinks links) {
  const UniqueFd fd = TRY(open_untrusted_file(dir_fd, path, cap, links));
  return read_all(fd.get(), path, cap);
}

Result<std::string> read_untrusted_file(const std::string& path, std::uint64_t cap) {
  return read_untrusted_file(AT_FDCWD, path, cap, UntrustedLinks::Refuse);
}

}  // namespace zolt::base
