#include "workspace/text_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/uuid.h"

namespace zolt::workspace {

namespace {

constexpr std::string_view kTempSuffix = ".zolt-tmp";
constexpr std::size_t kNameMax = NAME_MAX;

int fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Rewrites the file in place: the old bytes are overwritten from the start and the file is cut to
// the new length only once all of it is written, so it is never left empty before the new content is
// there. A final symbolic link is not followed, so the write cannot leave the folder through one.
Result<void> write_in_place(int dir_fd, const std::string& name, const std::string& path, std::string_view bytes) {
  base::UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  int err = base::write_all(fd.get(), bytes);
  if (err == 0 && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (err == 0) err = fsync_retrying(fd.get());
  if (err != 0) return std::unexpected(errno_error_for_path(err, path));
  return {};
}

// The file the new content is written to before it takes the target's place. Where the file system
// allows it this is an unnamed file, given its hidden temporary name only once it is complete, so a
// save killed half-way leaves nothing behind in the folder.
struct TempFile {
  base::UniqueFd fd;
  std::string name;
  bool named = false;
};

Result<TempFile> create_temp(int dir_fd, const std::string& target_name, const std::string& path) {
  TempFile temp;
  temp.name = temp_name_for(target_name);
  temp.fd.reset(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (temp.fd) return temp;
  temp.fd.reset(::openat(dir_fd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!temp.fd) return std::unexpected(errno_error_for_path(errno, path));
  temp.named = true;
  return temp;
}

// Gives an unnamed temporary file its name in the folder; answers 0 or the errno.
int link_temp(const TempFile& temp, int dir_fd) {
  if (::linkat(temp.fd.get(), "", dir_fd, temp.name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != EPERM && errno != ENOENT && errno != EINVAL) return errno;
  // Linking a descriptor by itself needs a privilege on older kernels; its /proc entry does not.
  const std::string proc = "/proc/self/fd/" + std::to_string(temp.fd.get());
  if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, temp.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

}  // namespace

std::string temp_name_for(std::string_view file_name) {
  const std::string random = base::random_hex(4);
  const std::size_t fixed = 1 + 1 + random.size() + kTempSuffix.size();
  std::string name(file_name);
  if (fixed + name.size() > kNameMax) {
    name.resize(kNameMax - fixed);
    name.resize(name.size() - base::incomplete_utf8_tail(name));
  }
  return "." + name + "." + random + std::string(kTempSuffix);
}

Result<FileStat> write_text_file(const std::string& path, std::string_view text, TextEncoding encoding,
                                 std::optional<std::uint64_t> expected_mtime_ms) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/" || slash + 1 == path.size()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return std::unexpected(AppError::invalid_input("is a folder: " + base::lossy_utf8(path)));
    }
    return std::unexpected(io_error_for_path(IoError::other("target has no parent"), path));
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  base::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    // A missing folder reads as the target missing, as a stat of the target would have said.
    return std::unexpected(errno_error_for_path(errno, errno == ENOENT ? path : folder));
  }
  return write_text_file_at(dir.get(), path.substr(slash + 1), path, text, encoding, expected_mtime_ms);
}

Result<FileStat> write_text_file_at(int dir_fd, const std::string& name, const std::string& path,
                                    std::string_view text, TextEncoding encoding,
                                    std::optional<std::uint64_t> expected_mtime_ms) {
  const std::string shown = base::lossy_utf8(path);
  struct stat before {};
  bool exists = true;
  if (::fstatat(dir_fd, name.c_str(), &before, 0) != 0) {
    if (errno != ENOENT) return std::unexpected(errno_error_for_path(errno, path));
    exists = false;
  }
  if (exists && S_ISDIR(before.st_mode)) return std::unexpected(AppError::invalid_input("is a folder: " + shown));
  // A pipe, socket or device is not replaced by a regular file holding the text.
  if (exists && !S_ISREG(before.st_mode)) {
    return std::unexpected(AppError::invalid_input("not a regular file (" + special_kind(before.st_mode) + "): " + shown));
  }
  if (exists && expected_mtime_ms &&
      *expected_mtime_ms != system_time_ms(before.st_mtim.tv_sec, before.st_mtim.tv_nsec)) {
    return std::unexpected(AppError::conflict("file changed on disk since it was loaded: " + shown));
  }
  const std::string bytes = encode_text(text, encoding);
  struct stat current {};
  const bool still_exists = ::fstatat(dir_fd, name.c_str(), &current, 0) == 0;
  if (still_exists && !S_ISREG(current.st_mode) && !S_ISDIR(current.st_mode)) {
    return std::unexpected(AppError::invalid_input("not a regular file (" + special_kind(current.st_mode) + "): " + shown));
  }
  if (still_exists && (current.st_mode & 0222) == 0) {
    return std::unexpected(io_error_for_path(IoError{IoKind::PermissionDenied, EACCES, "file is read-only"}, path));
  }
  auto temp = TRY(create_temp(dir_fd, name, path));
  // The saved file keeps the permission bits and owner of the one it replaces; an executable script
  // stays executable.
  if (still_exists && S_ISREG(current.st_mode)) {
    if (::fchown(temp.fd.get(), current.st_uid, current.st_gid) != 0) {
      // Only the owner can be kept where the system allows it; the group alone may still be kept.
      [[maybe_unused]] const int ignored = ::fchown(temp.fd.get(), static_cast<uid_t>(-1), current.st_gid);
    }
    [[maybe_unused]] const int ignored = ::fchmod(temp.fd.get(), current.st_mode & 07777);
  }
  int err = base::write_all(temp.fd.get(), bytes);
  if (err == 0) err = fsync_retrying(temp.fd.get());
  if (err == 0 && !temp.named) {
    err = link_temp(temp, dir_fd);
    temp.named = err == 0;
  }
  temp.fd.reset();
  if (err != 0) {
    if (temp.named) ::unlinkat(dir_fd, temp.name.c_str(), 0);
    return std::unexpected(errno_error_for_path(err, path));
  }
  if (::renameat(dir_fd, temp.name.c_str(), dir_fd, name.c_str()) != 0) {
    const int rename_err = errno;
    ::unlinkat(dir_fd, temp.name.c_str(), 0);
    if (rename_err != EPERM && rename_err != EACCES) return std::unexpected(errno_error_for_path(rename_err, path));
    TRY(write_in_place(dir_fd, name, path, bytes));
  }
  // The answer describes the file now in the target's place, looked up beneath the same folder.
  base::UniqueFd saved(::openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!saved) return std::unexpected(errno_error_for_path(errno, path));
  return file_stat_fd(saved.get(), path);
}

}  // namespace zolt::workspace
