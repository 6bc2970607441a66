#include "composer/agent_folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/root_dir.h"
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

Result<void> write_file_at(int dir, const std::string& name, std::string_view bytes, const std::string& shown) {
  base::UniqueFd fd(
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno_error_for_path(errno, shown));
  // Something other than a file planted under the name (a FIFO) is never written to.
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(errno_error_for_path(EINVAL, shown));
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int err = errno;
      ::unlinkat(dir, name.c_str(), 0);  // a part of the text would read as all of it
      return std::unexpected(errno_error_for_path(err, shown));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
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
