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
Result<void> write_in_place(const std::string& path, std::string_view bytes) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  int err = base::write_all(fd.get(), bytes);
  if (err == 0 && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (err == 0) err = fsync_retrying(fd.get());
  if (err != 0) return std::unexpected(errno_error_for_path(err, path));
  return {};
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
  const std::string shown = base::lossy_utf8(path);
  struct stat before {};
  bool exists = true;
  if (::stat(path.c_str(), &before) != 0) {
    if (errno != ENOENT) return std::unexpected(errno_error_for_path(errno, path));
    exists = false;
  }
  if (exists && S_ISDIR(before.st_mode)) return std::unexpected(AppError::invalid_input("is a folder: " + shown));
  if (exists && expected_mtime_ms &&
      *expected_mtime_ms != system_time_ms(before.st_mtim.tv_sec, before.st_mtim.tv_nsec)) {
    return std::unexpected(AppError::conflict("file changed on disk since it was loaded: " + shown));
  }
  const std::string bytes = encode_text(text, encoding);
  struct stat current {};
  const bool still_exists = ::stat(path.c_str(), &current) == 0;
  if (still_exists && (current.st_mode & 0222) == 0) {
    return std::unexpected(io_error_for_path(IoError{IoKind::PermissionDenied, EACCES, "file is read-only"}, path));
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/" || slash + 1 == path.size()) {
    return std::unexpected(io_error_for_path(IoError::other("target has no parent"), path));
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string temp = (folder == "/" ? "" : folder) + "/" + temp_name_for(path.substr(slash + 1));

  base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  // The saved file keeps the permission bits and owner of the one it replaces; an executable script
  // stays executable.
  if (still_exists && S_ISREG(current.st_mode)) {
    if (::fchown(fd.get(), current.st_uid, current.st_gid) != 0) {
      // Only the owner can be kept where the system allows it; the group alone may still be kept.
      [[maybe_unused]] const int ignored = ::fchown(fd.get(), static_cast<uid_t>(-1), current.st_gid);
    }
    [[maybe_unused]] const int ignored = ::fchmod(fd.get(), current.st_mode & 07777);
  }
  int err = base::write_all(fd.get(), bytes);
  if (err == 0) err = fsync_retrying(fd.get());
  fd.reset();
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(errno_error_for_path(err, path));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_err = errno;
    ::unlink(temp.c_str());
    if (rename_err != EPERM && rename_err != EACCES) return std::unexpected(errno_error_for_path(rename_err, path));
    TRY(write_in_place(path, bytes));
  }
  return file_stat(path);
}

}  // namespace zolt::workspace
