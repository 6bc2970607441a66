/*
 * Copies a plugin folder in two passes. The first walks the whole source and refuses links and
 * trees over the limits before anything is written; the second copies the listed files one by one.
 * Both passes open source paths through the same root handle, and the second checks type and size
 * again because the source can change in between. Only files are listed, so empty folders are not
 * recreated. An error in the second pass leaves the files already copied in place.
 */
#include "plugins/plugin_tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::plugins {

namespace {

struct TreeCloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

AppError tree_io_errno(int err) {
  return AppError::io(IoError::from_errno(err));
}

std::string join(const std::string& folder, const std::string& name) {
  // The source root is the empty string, so its children get no leading slash and stay relative to
  // the root handle.
  return folder.empty() ? name : folder + "/" + name;
}

// Failures met while walking the source are reported as i/o failures whatever their kind.
AppError as_io(const AppError& error) {
  if (error.kind() == ErrorKind::Io) return error;
  return AppError::io(IoError::other(app_error_message(error)));
}

AppError too_big() {
  return AppError::invalid_input("a plugin has at most 5000 files and 50 MB");
}

// The relative paths of the tree's files, found without following any link.
Result<std::vector<std::string>> survey(const base::RootDir& root, const TreeCopyLimits& limits) {
  // A stack of folders still to read, starting with the root; using it in place of recursion keeps
  // deep trees off the call stack.
  std::vector<std::string> folders{""};
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  while (!folders.empty()) {
    const std::string relative = std::move(folders.back());
    folders.pop_back();
    auto opened = root.open_beneath(relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened) return std::unexpected(as_io(opened.error()));
    base::UniqueFd fd = std::move(*opened);
    // The directory stream takes over the descriptor it is given and closes it. The duplicate
    // leaves fd usable for the fstatat calls below.
    const int dup_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) return std::unexpected(tree_io_errno(errno));
    std::unique_ptr<DIR, TreeCloseDir> dir(::fdopendir(dup_fd));
    if (!dir) {
      // A failed fdopendir has not taken the duplicate, so it is closed by hand. The error number
      // is saved first because close may change it.
      const int err = errno;
      ::close(dup_fd);
      return std::unexpected(tree_io_errno(err));
    }
    while (true) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it is cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) return std::unexpected(tree_io_errno(errno));
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info{};
      // Looks at the entry itself, not at what a link points to; without the flag the link test
      // below would never be true.
      if (::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(tree_io_errno(errno));
      const std::string child = join(relative, name);
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(child);
      } else if (S_ISLNK(info.st_mode)) {
        return std::unexpected(
            AppError::invalid_input(base::lossy_utf8(child) + " is a link; plugins are copied without links"));
      } else {
        // Anything that is neither a folder nor a link is listed, special files included;
        // copy_file refuses those later.
        files.push_back(child);
        // Reaching a limit exactly is allowed; only going past it fails.
        if (files.size() > limits.max_files) return std::unexpected(too_big());
        bytes += static_cast<std::uint64_t>(info.st_size);
        if (bytes > limits.max_bytes) return std::unexpected(too_big());
      }
    }
  }
  return files;
}

// Creates the folder and its missing parents from the top down: "/d/p/ui" makes "/d", "/d/p" and
// then "/d/p/ui". Folders that already exist are fine, since files of one folder repeat the same
// calls.
Result<void> tree_make_folders(const std::string& path) {
  // Starts after the first character, so the leading slash of an absolute path does not produce an
  // empty name for mkdir.
  std::size_t at = 1;
  while (true) {
    const std::size_t slash = path.find('/', at);
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(tree_io_errno(errno));
    if (slash == std::string::npos) return {};
    at = slash + 1;
  }
}

// Copies one surveyed file; it is opened beneath the source without following links and must still
// be a regular file, and no more than the bytes left in the budget are copied.
Result<void> copy_file(const base::RootDir& root, const std::string& relative, const std::string& target,
                       std::uint64_t& budget) {
  // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since the survey.
  auto opened = root.open_beneath(relative, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!opened) return std::unexpected(as_io(opened.error()));
  base::UniqueFd in = std::move(*opened);
  struct stat info{};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(tree_io_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(AppError::io(IoError::other("not a regular file")));
  base::UniqueFd out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 07777));
  if (!out) return std::unexpected(tree_io_errno(errno));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(tree_io_errno(errno));
    }
    if (got == 0) break;
    // Counts the bytes actually read, not the surveyed size, so a file that grew meanwhile still
    // cannot exceed the total.
    if (static_cast<std::uint64_t>(got) > budget) return std::unexpected(too_big());
    budget -= static_cast<std::uint64_t>(got);
    // write may accept only part of the buffer, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(tree_io_errno(errno));
      }
      done += put;
    }
  }
  // The mode given at creation is masked by the umask; the copy keeps the source's bits.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return std::unexpected(tree_io_errno(errno));
  return {};
}

}  // namespace

Result<void> copy_plugin_tree(const std::string& source, const std::string& destination, const TreeCopyLimits& limits) {
  auto root = base::RootDir::open(source);
  if (!root) return std::unexpected(as_io(root.error()));
  const auto files = TRY(survey(*root, limits));
  // One budget for the whole tree: each file lowers it for those that follow.
  std::uint64_t budget = limits.max_bytes;
  for (const auto& relative : files) {
    const std::string target = destination + "/" + relative;
    // For a file at the top level this is the destination itself, which is how that folder gets
    // created; a source without files creates nothing.
    TRY(tree_make_folders(target.substr(0, target.rfind('/'))));
    TRY(copy_file(*root, relative, target, budget));
  }
  return {};
}

}  // namespace zolt::plugins
