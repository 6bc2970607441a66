/*
 * Tests a folder by really writing to it: a block of zeros goes into a probe file, which is then
 * closed and removed, and the first error met comes back as text. The two text builders put such a
 * reason into a notice, one for a start of its own and one for a start that finds another instance
 * there.
 */
#include "core/data_dir_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::core {

namespace {

// Big enough that a disk with only a few blocks left (where the database already fails) fails here too.
constexpr std::size_t kProbeBytes = 64 * 1024;

}  // namespace

std::optional<std::string> data_dir_write_problem(const std::string& data_dir) {
  // The process id in the name keeps two starts that probe the same folder at once from truncating
  // or removing each other's file.
  const std::string path = fmt::format("{}/.write-check.{}", data_dir, ::getpid());
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::string(std::strerror(errno));
  const std::string block(kProbeBytes, '\0');
  std::string_view left(block);
  // Kept apart from errno, which the close and unlink below may overwrite.
  int err = 0;
  // write may take only part of the block, so the rest is offered again: after 4096 of 65536
  // bytes, 61440 are left. On EINTR nothing was written and the same bytes are tried again.
  while (!left.empty()) {
    const ssize_t wrote = ::write(fd.get(), left.data(), left.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      err = errno;
      break;
    }
    left.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Some file systems report a failed write only at close, so its error counts too, unless a write
  // error came first.
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  ::unlink(path.c_str());
  if (err != 0) return std::string(std::strerror(err));
  return std::nullopt;
}

std::string data_dir_unwritable_text(const std::string& data_dir, const std::string& reason) {
  return fmt::format(
      "ZOLTMIRVA cannot write to its data directory {} ({}). Settings, chats, projects and other work cannot be "
      "saved until it can: free some space there, or start with another data directory (ZOLT_DATA_DIR).",
      base::lossy_utf8(data_dir), reason);
}

std::string data_dir_busy_unwritable_text(const std::string& data_dir, const std::string& reason) {
  return fmt::format(
      "ZOLTMIRVA is already running with the data directory {}, but that directory cannot be written ({}), so "
      "this start cannot reach it.\n\nFree some space there and switch to the running ZOLTMIRVA, or close it "
      "first.",
      base::lossy_utf8(data_dir), reason);
}

}  // namespace zolt::core
