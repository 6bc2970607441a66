#include "composer/agent_folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/root_dir.h"
#include "base/uuid.h"
#include "base/unique_fd.h"

namespace zolt::composer {

namespace {

// Makes `name` inside the open folder unless it is there, then opens it, never through a link.
Result<base::UniqueFd> folder_in(int parent, const char* name, const std::string& shown) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::unexpected(errno_error_for_path(errno, shown));
  base::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_error_for_path(errno, shown));
  return fd;
}

// Writes a new file under a random name and renames it into place: a link planted under `name` (hard
// or symbolic) is replaced, never written through, and a failed write leaves no partial file.
Result<void> write_file_at(int dir, const std::string& name, std::string_view bytes, const std::string& shown) {
  const std::string temporary = ".new-" + base::random_hex(8);
  base::UniqueFd fd(
      ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno_error_for_path(errno, shown));
  auto fail = [&](int err) -> Result<void> {
    ::unlinkat(dir, temporary.c_str(), 0);
    return std::unexpected(errno_error_for_path(err, shown));
  };
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(errno);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Something other than a file under the name (a folder, a FIFO) is refused rather than replaced.
  struct stat there{};
  if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode) &&
      !S_ISLNK(there.st_mode)) {
    return fail(EINVAL);
  }
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace

Result<std::string> write_agent_folder_file(const std::string& folder, std::string_view own_folder,
                                            const std::string& name, std::string_view bytes) {
  const base::RootDir root = TRY(base::RootDir::open(folder));
  const base::UniqueFd own = TRY(folder_in(root.fd(), ".zoltmirva", root.full_path(".zoltmirva")));
  const std::string relative_folder = ".zoltmirva/" + std::string(own_folder);
  const std::string own_name(own_folder);
  const base::UniqueFd files = TRY(folder_in(own.get(), own_name.c_str(), root.full_path(relative_folder)));
  TRY(write_file_at(files.get(), ".gitignore", "*\n", root.full_path(relative_folder + "/.gitignore")));
  const std::string relative = relative_folder + "/" + name;
  TRY(write_file_at(files.get(), name, bytes, root.full_path(relative)));
  return relative;
}

}  // namespace zolt::composer
