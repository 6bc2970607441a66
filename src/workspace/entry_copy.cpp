/*
 * Copies, moves and renames entries so that a name already taken is refused or, for copies,
 * avoided. copy_into and move_into confine both paths and hold the destination folder open; where
 * content must be copied they check the links of the whole tree first, then let copy_confined and
 * the recursive copy_entry_at create the entries relative to open folder descriptors. copy_tree
 * runs the same recursion on plain paths, without confinement. Moves and renames try renameat2
 * with the no-replace flag and have fallbacks for file systems that lack it; a move between file
 * systems becomes a copy followed by removal.
 */
#include "workspace/entry_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "base/real_path.h"
#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "workspace/confined_path.h"
#include "workspace/detail/dir_handle.h"
#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

// Follows links, so a link to a folder counts as one; a path that cannot be read counts as no
// folder.
bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names left to read from `dir`, without "." and "..".
Result<std::vector<std::string>> read_names(DIR* dir) {
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end, so
    // errno must be zero before each call to tell them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// The names of a folder in listing order; errors go through io_error_for_path with the folder.
Result<std::vector<std::string>> list_names(const std::string& folder) {
  detail::DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return std::unexpected(errno_error_for_path(errno, folder));
  return read_names(dir.get());
}

// The names of the folder open as `dir_fd`, in listing order; errors go through io_error_for_path.
Result<std::vector<std::string>> list_names_at(int dir_fd, const std::string& folder) {
  // Opening "." gives a stream with a read position of its own. It also works when dir_fd was
  // opened with O_PATH, as copy_entry_at does, since such a descriptor cannot be read directly.
  const int dup_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  detail::DirHandle dir(dup_fd >= 0 ? ::fdopendir(dup_fd) : nullptr);
  if (!dir) {
    const int err = errno;
    if (dup_fd >= 0) ::close(dup_fd);
    return std::unexpected(errno_error_for_path(err, folder));
  }
  return read_names(dir.get());
}

// Copies the open regular file `in` (named `source`) into the new entry `name` of `dst_dir`.
Result<void> copy_file_content(int in, const std::string& source, int dst_dir, const std::string& name,
                               const std::string& destination) {
  // The type is taken from the open descriptor, so what is checked is what is read. A FIFO or
  // device that could be opened is refused here, before anything is created.
  struct stat info {};
  if (::fstat(in, &info) != 0) return std::unexpected(errno_error_for_path(errno, source));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(io_error_for_path(IoError::other("not a regular file"), source));
  }
  // O_EXCL makes an existing name fail, even a dangling link. The umask may take bits off the mode
  // given here (0666 becomes 0644 under 022), hence the fchmod that follows.
  base::UniqueFd out(
      ::openat(dst_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
  if (!out) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(destination)));
    return std::unexpected(errno_error_for_path(errno, destination));
  }
  ::fchmod(out.get(), info.st_mode & 07777);
  while (true) {
    // With a null offset sendfile advances the position of `in` itself, so each round continues
    // where the last one stopped. One call moves at most 1048576 bytes and may move fewer; only 0
    // means the end.
    const ssize_t n = ::sendfile(out.get(), in, nullptr, 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error_for_path(errno, source));
    }
    if (n == 0) break;
  }
  return {};
}

// Opens the file a link at `link_path` leads to, for reading its content into a copy.
using LinkOpener = std::function<Result<base::UniqueFd>(const std::string& link_path)>;

// Copies the entry `name` of `src_dir` to the new entry `dst_name` of `dst_dir`. Every step acts
// beneath these descriptors and never follows a link, except through `open_link` for a link to a file.
Result<void> copy_entry_at(int src_dir, const std::string& name, const std::string& source, int dst_dir,
                           const std::string& dst_name, const std::string& destination, const LinkOpener& open_link) {
  struct stat info {};
  if (::fstatat(src_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno_error_for_path(errno, source));
  }
  // The link is opened by its path through open_link, which decides where it may lead; the copy
  // gets the content of the file, not the link.
  if (S_ISLNK(info.st_mode)) {
    auto target = open_link(source);
    struct stat followed {};
    // Tested on the opened target, because the tree may have changed since check_copy_links walked
    // it, and copy_tree does not run that check at all.
    if (target && ::fstat(target->get(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
      return std::unexpected(AppError::invalid_input("refusing to copy linked folder: " + base::lossy_utf8(source)));
    }
    if (!target) return std::unexpected(target.error());
    return copy_file_content(target->get(), source, dst_dir, dst_name, destination);
  }
  if (!S_ISDIR(info.st_mode)) {
    // O_NOFOLLOW fails if the entry became a link after the stat above. O_NONBLOCK keeps the open
    // from waiting for a writer on a FIFO, which copy_file_content then refuses.
    base::UniqueFd in(::openat(src_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in) return std::unexpected(errno_error_for_path(errno, source));
    return copy_file_content(in.get(), source, dst_dir, dst_name, destination);
  }
  // An existing folder is an error, so two trees are not merged. The new folder gets 0777 less the
  // umask, not the mode of the source folder.
  if (::mkdirat(dst_dir, dst_name.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(destination)));
    return std::unexpected(errno_error_for_path(errno, destination));
  }
  // Children are reached through these two descriptors, so renaming a parent folder during the
  // copy does not redirect it. Both stay open while the children are copied, so open descriptors
  // grow with the depth of the tree.
  base::UniqueFd from(::openat(src_dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from) return std::unexpected(errno_error_for_path(errno, source));
  base::UniqueFd into(::openat(dst_dir, dst_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!into) return std::unexpected(errno_error_for_path(errno, destination));
  // The names are read in full, and the stream closed, before the first child is copied. The first
  // child that fails ends the copy; what was created before it stays.
  const auto names = TRY(list_names_at(from.get(), source));
  for (const auto& child : names) {
    TRY(copy_entry_at(from.get(), child, join_path(source, child), into.get(), child, join_path(destination, child),
                      open_link));
  }
  return {};
}

// The folder holding `path` opened by name, and the last name: for paths the caller already trusts.
Result<base::DirEntryRef> parent_by_name(const std::string& path) {
  // "/a/b.txt" splits into "/a" and "b.txt", and "/a" into "/" and "a". A path without a slash or
  // ending in one, "/" included, has no last name and is refused.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    return std::unexpected(AppError::invalid_input("cannot copy a root"));
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  base::DirEntryRef ref{base::UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), path.substr(slash + 1)};
  if (!ref.dir) return std::unexpected(errno_error_for_path(errno, folder));
  return ref;
}

// Copies from the confined source to the new name `name` in the folder `dst_dir`. Links met inside
// are followed only through the workspace's confinement, opened beneath their root.
Result<void> copy_confined(const std::vector<std::string>& roots, const ConfinedPath& source, int dst_dir,
                           const std::string& name, const std::string& destination) {
  base::DirEntryRef from;
  // A root has no parent beneath itself, so its parent folder is opened by name; other sources are
  // reached from their opened root.
  if (source.relative.empty()) {
    from = TRY(parent_by_name(source.path));  // a root: a trusted path
  } else {
    const auto root = TRY(base::RootDir::open(source.root));
    from = TRY(root.parent_of(source.relative));
  }
  // The link is confined again at the moment it is opened, so a link changed after
  // check_copy_links still has to pass. `roots` is held by reference, which is enough as the
  // opener is used within this call.
  const LinkOpener open_link = [&roots](const std::string& link) -> Result<base::UniqueFd> {
    auto opened = TRY(open_in_workspace(roots, link, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    return std::move(opened.fd);
  };
  return copy_entry_at(from.dir.get(), from.name, source.path, dst_dir, name, destination, open_link);
}

bool equal_or_inside(std::string_view path, std::string_view folder) { return path_is_within(path, folder); }

}  // namespace

std::string copy_clash_name(std::string_view name, bool is_dir, unsigned n) {
  std::string_view stem = name;
  std::string_view ext;
  const std::size_t dot = name.rfind('.');
  // Folders and names whose only dot comes first have no extension. For n = 1 "a.tar.gz" gives
  // "a.tar copy.gz", ".profile" gives ".profile copy" and the folder "v1.2" gives "v1.2 copy".
  if (!is_dir && dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  if (n <= 1) return fmt::format("{} copy{}", stem, ext);
  return fmt::format("{} copy {}{}", stem, n, ext);
}

Result<void> check_copy_links(const std::string& path, const InsideTest& inside) {
  struct stat info {};
  // lstat keeps a link from being taken for its target, so the walk does not descend through
  // links. Entries that are neither folders nor links pass here; copy_file_content judges their
  // type later.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  if (S_ISDIR(info.st_mode)) {
    const auto names = TRY(list_names(path));
    for (const auto& name : names) TRY(check_copy_links(join_path(path, name), inside));
    return {};
  }
  if (!S_ISLNK(info.st_mode)) return {};
  // Resolves the whole chain of links, so `inside` judges the final target and not a link in
  // between.
  const auto target = base::real_path(path);
  if (!target) return std::unexpected(AppError::invalid_input("refusing to copy broken link: " + base::lossy_utf8(path)));
  if (is_folder(*target)) return std::unexpected(AppError::invalid_input("refusing to copy linked folder: " + base::lossy_utf8(path)));
  if (!inside(*target)) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("refusing to copy {}: it links to a file outside the workspace", base::lossy_utf8(path))));
  }
  return {};
}

// Links are followed wherever they lead, unlike in copy_confined; a caller that cares where they
// point has to run check_copy_links first.
Result<void> copy_tree(const std::string& source, const std::string& destination) {
  const auto from = TRY(parent_by_name(source));
  const auto into = TRY(parent_by_name(destination));
  const LinkOpener open_link = [](const std::string& link) -> Result<base::UniqueFd> {
    base::UniqueFd fd(::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(errno_error_for_path(errno, link));
    return fd;
  };
  return copy_entry_at(from.dir.get(), from.name, source, into.dir.get(), into.name, destination, open_link);
}

Result<std::string> copy_into(const std::vector<std::string>& roots, std::string_view path, std::string_view dest_dir) {
  const ConfinedPath source = TRY(confine_path(roots, path));
  // Kept open until the copy is done: the candidates are looked up and created through this
  // descriptor, while the path serves for names and errors.
  const auto dest_open = TRY(open_in_workspace(roots, dest_dir, O_PATH));
  const std::string& dest = dest_open.where.path;
  struct stat dest_info {};
  if (::fstat(dest_open.fd.get(), &dest_info) != 0 || !S_ISDIR(dest_info.st_mode)) {
    return std::unexpected(AppError::invalid_input("destination is not a folder"));
  }
  const bool source_is_dir = is_folder(source.path);
  // Copying "/w/a" into "/w/a/b" would make the walk meet its own output. Copying "/w/a" into its
  // parent "/w" is allowed and gives "/w/a copy".
  if (source_is_dir && equal_or_inside(dest, source.path)) {
    return std::unexpected(AppError::invalid_input("cannot copy a folder into itself"));
  }
  if (source.path == "/") return std::unexpected(AppError::invalid_input("cannot copy a root"));
  const InsideTest inside = [&roots](std::string_view p) { return containing_root(roots, p).has_value(); };
  // Walks the whole tree before the first write, so a link that must be refused deep inside does
  // not leave half a copy behind.
  TRY(check_copy_links(source.path, inside));
  const std::string name(last_component(source.path));
  // Each candidate is created exclusively; one that appeared since it was looked at moves on to the next.
  for (unsigned n = 0;; ++n) {
    const std::string candidate_name = n == 0 ? name : copy_clash_name(name, source_is_dir, n);
    const std::string candidate = join_path(dest, candidate_name);
    if (entry_exists_at(dest_open.fd.get(), candidate_name)) continue;
    auto copied = copy_confined(roots, source, dest_open.fd.get(), candidate_name, candidate);
    if (copied) return candidate;
    // Only a clash on the candidate itself moves on to the next name; AlreadyExists for an entry
    // deeper in the new tree ends the copy. The texts are compared in lossy form because the copy
    // reports them that way.
    if (copied.error().kind() == ErrorKind::AlreadyExists && copied.error().text() == base::lossy_utf8(candidate)) continue;
    return std::unexpected(copied.error());
  }
}

Result<void> rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  // EINVAL and ENOSYS mean that the flag or the call is not supported, so the steps below are
  // tried; other errors are final.
  if (err != EINVAL && err != ENOSYS) return std::unexpected(errno_error_for_path(err, from));
  // A file system without the no-replace flag: a hard link cannot replace anything either.
  struct stat info {};
  if (::lstat(from.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  // Folders, which cannot be hard-linked, and entries whose link failed come here. A plain rename
  // replaces an existing file, so the name is looked up first.
  if (entry_exists(to)) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error_for_path(errno, from));
  return {};
}

Result<void> rename_no_replace_at(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                                 const std::string& from, const std::string& to) {
  if (::renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  if (err != EINVAL && err != ENOSYS) return std::unexpected(errno_error_for_path(err, from));
  // A file system without the no-replace flag: a hard link cannot replace anything either.
  struct stat info {};
  // The same fallback as in rename_no_replace, but relative to the two folder descriptors; `from`
  // and `to` serve only the error texts.
  if (::fstatat(from_dir, from_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode) &&
      ::linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) == 0) {
    ::unlinkat(from_dir, from_name.c_str(), 0);
    return {};
  }
  if (entry_exists_at(to_dir, to_name)) return std::unexpected(AppError::already_exists(base::lossy_utf8(to)));
  if (::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) != 0) {
    return std::unexpected(errno_error_for_path(errno, from));
  }
  return {};
}

Result<std::pair<std::string, std::string>> move_into(const std::vector<std::string>& roots, std::string_view path,
                                                      std::string_view dest_dir) {
  const auto moving = TRY(open_entry_in_workspace(roots, path, Confine::Entry, "cannot move a workspace root"));
  const std::string& source = moving.where.path;
  const auto dest_dir_open = TRY(open_in_workspace(roots, dest_dir, O_PATH));
  const std::string& dest = dest_dir_open.where.path;
  struct stat dest_info {};
  if (::fstat(dest_dir_open.fd.get(), &dest_info) != 0 || !S_ISDIR(dest_info.st_mode)) {
    return std::unexpected(AppError::invalid_input("destination is not a folder"));
  }
  // A folder cannot become its own descendant; this also refuses a destination equal to the
  // source.
  if (equal_or_inside(dest, source)) return std::unexpected(AppError::invalid_input("cannot move a folder into itself"));
  const std::string& name = moving.entry.name;
  const int from_dir = moving.entry.dir.get();
  const int to_dir = dest_dir_open.fd.get();
  const std::string target = join_path(dest, name);
  // Moving an entry into the folder it is already in finds the entry itself: nothing is done, and
  // the answer is a success with its path.
  if (entry_exists_at(to_dir, name)) {
    if (is_same_entry(source, target)) return std::pair{source, target};
    return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
  }
  // Called directly and not through rename_no_replace_at, because errno is needed here to
  // recognise EXDEV, a move to another file system.
  const int rename_result = ::renameat2(from_dir, name.c_str(), to_dir, name.c_str(), RENAME_NOREPLACE);
  if (rename_result == 0) return std::pair{source, target};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
  if (err == EINVAL || err == ENOSYS) {
    TRY(rename_no_replace_at(from_dir, name, to_dir, name, source, target));
    return std::pair{source, target};
  }
  if (err != EXDEV) return std::unexpected(errno_error_for_path(err, source));
  struct stat info {};
  // The copy would turn the link into a regular file with its target's content, so a link is
  // refused and not changed in kind.
  if (::fstatat(from_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(AppError::invalid_input("cannot move a link to another drive: " + base::lossy_utf8(source)));
  }
  const InsideTest inside = [&roots](std::string_view p) { return containing_root(roots, p).has_value(); };
  TRY(check_copy_links(source, inside));
  // The source is removed only after the copy has succeeded in full, so a failure before that
  // leaves it in place. Unlike copy_into, a taken name is an error here and no other name is
  // tried.
  TRY(copy_confined(roots, moving.where, to_dir, name, target));
  TRY(remove_entry_at(from_dir, name, source));
  return std::pair{source, target};
}

Result<std::string> rename_entry(const std::vector<std::string>& roots, std::string_view path,
                                 std::string_view new_name) {
  const auto renaming = TRY(open_entry_in_workspace(roots, path, Confine::Entry, "cannot rename a workspace root"));
  // The new name is checked before it is joined to a path or given to a system call.
  TRY(check_file_name(new_name));
  const std::string& source = renaming.where.path;
  const int dir = renaming.entry.dir.get();
  const std::string& old_name = renaming.entry.name;
  const std::string to_name(new_name);
  const std::size_t slash = source.rfind('/');
  // "/w/a.txt" renamed to "b.txt" gives "/w/b.txt"; for an entry directly under "/" the slash is
  // at 0 and the folder is "/" itself.
  const std::string target = join_path(slash == 0 ? "/" : source.substr(0, slash), new_name);
  if (entry_exists_at(dir, to_name)) {
    if (!is_same_entry(source, target)) return std::unexpected(AppError::already_exists(base::lossy_utf8(target)));
    // The new name may already lead to the same entry, as "Readme" and "README" do on a case-blind
    // file system. The no-replace flag would fail there, so a plain rename is used; an unchanged
    // name needs no call.
    if (source != target && ::renameat(dir, old_name.c_str(), dir, to_name.c_str()) != 0) {
      return std::unexpected(errno_error_for_path(errno, source));
    }
    return target;
  }
  TRY(rename_no_replace_at(dir, old_name, dir, to_name, source, target));
  return target;
}

}  // namespace zolt::workspace
