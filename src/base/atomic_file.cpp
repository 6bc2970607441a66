/*
 * Reads files whole and replaces files without exposing a half-written state. New content goes to
 * a temporary file, is flushed to disk, and only then takes the target's name. A failure after the
 * temporary file is opened tries to remove it and leaves the target as it was.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::base {

namespace {

Result<void> write_all_to(int fd, std::string_view content, const std::string& path) {
  if (const int err = write_all(fd, content); err != 0) return std::unexpected(errno_error_for_path(err, path));
  return {};
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                   const AtomicWriteOptions& options) {
  // A caller's own temp_path must be on the same file system as the target, or the rename fails.
  const std::string temp =
      options.temp_path.empty() ? fmt::format("{}.{}.tmp", path, ::getpid()) : options.temp_path;
  // A leftover temporary file is emptied and reused, but a symbolic link at that name makes the
  // open fail.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
  if (!fd) return std::unexpected(errno_error_for_path(errno, temp));
  // The mode given to open is narrowed by the umask; files such as secrets must get exactly theirs.
  if (::fchmod(fd.get(), options.mode) != 0) {
    // The error number is saved first because unlink may overwrite it.
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_error_for_path(err, temp));
  }
  auto written = write_all_to(fd.get(), content, temp);
  // Flushing before the rename keeps a crash from leaving the final name on incomplete data.
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(errno_error_for_path(errno, temp));
  fd.reset();
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_error_for_path(err, path));
  }
  return {};
}

Result<std::string> read_all(int fd, const std::string& path, std::uint64_t cap) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error_for_path(errno, path));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // Content of exactly cap bytes is accepted. The size reported is what was read so far, not the
    // file's full size.
    if (content.size() > cap) return std::unexpected(AppError::too_large(lossy_utf8(path), content.size(), cap));
  }
  return content;
}

Result<std::string> read_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  return read_all(fd.get(), path);
}

}  // namespace zolt::base
