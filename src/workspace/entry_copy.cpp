#include "workspace/entry_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "base/real_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "workspace/detail/dir_handle.h"
#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names of a folder in listing order; errors go through io_error_for_path with the folder.
Result<std::vector<std::string>> list_names(const std::string& folder) {
  detail::DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return std::unexpected(errno_error_for_path(errno, folder));
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Result<void> copy_file_content(const std::string& source, const std::string& destination) {
  base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return std::unexpected(errno_error_for_path(errno, source));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(errno_error_for_path(errno, source));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(io_error_for_path(IoError::other("not a regular file"), source));
  }
  base::UniqueFd out(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
  if (!out) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(destination)));
    return std::unexpected(errno_error_for_path(errno, destination));
  }
  ::fchmod(out.get(), info.st_mode & 07777);
  while (true) {
    const ssize_t n = ::sendfile(out.get(), in.get(), nullptr, 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error_for_path(errno, source));
    }
    if (n == 0) break;
  }
  return {};
}

bool equal_or_inside(std::string_view path, std::string_view folder) { return path_is_within(path, folder); }

}  // namespace

std::string copy_clash_name(std::string_view name, bool is_dir, unsigned n) {
  std::string_view stem = name;
  std::string_view ext;
  const std::size_t dot = name.rfind('.');
  if (!is_dir && dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  if (n <= 1) return fmt::format("{} copy{}", stem, ext);
  return fmt::format("{} copy {}{}", stem, n, ext);
}

Result<void> check_copy_links(const std::string& path, const InsideTest& inside) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  if (S_ISDIR(info.st_mode)) {
    const auto names = TRY(list_names(path));
    for (const auto& name : names) TRY(check_copy_links(join_path(path, name), inside));
    return {};
  }
  if (!S_ISLNK(info.st_mode)) return {};
  const auto target = base::real_path(path);
  if (!target) return std::unexpected(AppError::invalid_input("refusing to copy broken link: " + base::lossy_utf8(path)));
  if (is_folder(*target)) return std::unexpected(AppError::invalid_input("refusing to copy linked folder: " + base::lossy_utf8(path)));
  if (!inside(*target)) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("refusing to copy {}: it links to a file outside the workspace", base::lossy_utf8(path))));
  }
  return {};
}

Result<void> copy_tree(const std::string& source, const std::string& destination) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, source));
  if (S_ISLNK(info.st_mode)) {
    if (is_folder(source)) return std::unexpected(AppError::invalid_input("refusing to copy linked folder: " + base::lossy_utf8(source)));
    return copy_file_content(source, destination);
  }
  if (!S_ISDIR(info.st_mode)) return copy_file_content(source, destination);
  if (::mkdir(destination.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(destination)));
    return std::unexpected(errno_error_for_path(errno, destination));
  }
  const auto names = TRY(list_names(source));
  for (const auto& name : names) TRY(copy_tree(join_path(source, name), join_path(destination, name)));
  return {};
}

Result<std::string> copy_into(const std::vector<std::string>& roots, std::string_view path, std::string_view dest_dir) {
  const std::string source = TRY(resolve_in_workspace(roots, path));
  const std::string dest = TRY(resolve_in_workspace(roots, dest_dir));
  if (!is_folder(dest)) return std::unexpected(AppError::invalid_input("destination is not a folder"));
  const bool source_is_dir = is_folder(source);
  if (source_is_dir && equal_or_inside(dest, source)) {
    return std::unexpected(AppError::invalid_input("cannot copy a folder into itself"));
  }
  if (source == "/") return std::unexpected(AppError::invalid_input("cannot copy a root"));
  const InsideTest inside = [&roots](std::string_view p) { return containing_root(roots, p).has_value(); };
  TRY(check_copy_links(source, inside));
  const std::string name(last_component(source));
  // Each candidate is created exclusively; one that appeared since it was looked at moves on to the next.
  for (unsigned n = 0;; ++n) {
    const std::string candidate = join_path(dest, n == 0 ? name : copy_clash_name(name, source_is_dir, n));
    if (entry_exists(candidate)) continue;
    auto copied = copy_tree(source, candidate);
    if (copied) return candidate;
    if (copied.error().kind() == ErrorKind::AlreadyExists && copied.error().text() == base::lossy_utf8(candidate)) continue;
    return std::unexpected(copied.error());
  }
}

Result<void> rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  if (err != EINVAL && err != ENOSYS) return std::unexpected(errno_error_for_path(err, from));
  // A file system without the no-replace flag: a hard link cannot replace anything either.
  struct stat info {};
  if (::lstat(from.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (entry_exists(to)) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error_for_path(errno, from));
  return {};
}

Result<std::pair<std::string, std::string>> move_into(const std::vector<std::string>& roots, std::string_view path,
                                                      std::string_view dest_dir) {
  const std::string source = TRY(resolve_entry_in_workspace(roots, path));
  for (const auto& root : roots) {
    if (root == source) return std::unexpected(AppError::invalid_input("cannot move a workspace root"));
  }
  const std::string dest = TRY(resolve_in_workspace(roots, dest_dir));
  if (!is_folder(dest)) return std::unexpected(AppError::invalid_input("destination is not a folder"));
  if (source == "/") return std::unexpected(AppError::invalid_input("cannot move a root"));
  if (equal_or_inside(dest, source)) return std::unexpected(AppError::invalid_input("cannot move a folder into itself"));
  const std::string target = join_path(dest, last_component(source));
  if (entry_exists(target)) {
    if (is_same_entry(source, target)) return std::pair{source, target};
    return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
  }
  const int rename_result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rename_result == 0) return std::pair{source, target};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
  if (err == EINVAL || err == ENOSYS) {
    TRY(rename_no_replace(source, target));
    return std::pair{source, target};
  }
  if (err != EXDEV) return std::unexpected(errno_error_for_path(err, source));
  struct stat info {};
  if (::lstat(source.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(AppError::invalid_input("cannot move a link to another drive: " + base::lossy_utf8(source)));
  }
  const InsideTest inside = [&roots](std::string_view p) { return containing_root(roots, p).has_value(); };
  TRY(check_copy_links(source, inside));
  TRY(copy_tree(source, target));
  TRY(remove_path(source));
  return std::pair{source, target};
}

Result<std::string> rename_entry(const std::vector<std::string>& roots, std::string_view path,
                                 std::string_view new_name) {
  const std::string source = TRY(resolve_entry_in_workspace(roots, path));
  for (const auto& root : roots) {
    if (root == source) return std::unexpected(AppError::invalid_input("cannot rename a workspace root"));
  }
  TRY(check_file_name(new_name));
  const std::size_t slash = source.rfind('/');
  const std::string target = join_path(slash == 0 ? "/" : source.substr(0, slash), new_name);
  if (entry_exists(target)) {
    if (!is_same_entry(source, target)) return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
    if (source != target && ::rename(source.c_str(), target.c_str()) != 0) {
      return std::unexpected(errno_error_for_path(errno, source));
    }
    return target;
  }
  TRY(rename_no_replace(source, target));
  return target;
}

}  // namespace zolt::workspace
