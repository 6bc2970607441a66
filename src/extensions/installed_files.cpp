/*
 * Reads files of an installed extension by a path relative to its folder. extension_file_path
 * first refuses suspicious text, then resolves links and compares canonical paths. The readers
 * hand that canonical path to open_inside, which opens it again relative to the open folder, so a
 * link swapped in between is still held to the folder. read_file_capped then bounds what is read
 * from the descriptor, and the bytes become a data URL or text.
 */
#include "extensions/installed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "base/app_error.h"
#include "base/real_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "extensions/image_mime.h"
#include "base/untrusted_file.h"

namespace zolt::extensions {

namespace {

std::string_view without_leading_dot_slash(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return path;
}

AppError not_a_file_of_the_extension(std::string_view relative) {
  return AppError::invalid_input("not a file of the extension: " + base::lossy_utf8(relative));
}

// Every component a plain name or "."; empty components (doubled "/") are harmless and pass.
bool only_plain_components(std::string_view relative) {
  // For "a/.." the pieces are "a" and "..", and the second is refused. A name such as "..a"
  // passes, because whole components are compared.
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (relative.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Both paths must be canonical. The byte after the prefix has to be "/", otherwise "/x/ab" would
// count as lying inside "/x/a".
bool lies_inside(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Adds the path to errors that have a system cause; others pass unchanged.
AppError path_error(const AppError& error, std::string_view path) {
  if (const auto& cause = error.io_cause()) return io_error_for_path(*cause, path);
  return error;
}

// Opens the file at `relative` beneath the open folder: links may be followed only while they stay
// inside it, and only a regular file is read (no device, pipe or folder).
Result<base::UniqueFd> open_inside(const std::string& canonical_folder, const std::string& canonical_file) {
  // A relative path such as "." resolves to the folder itself. It must be answered here, because
  // the substr below would start beyond the end of the string and throw.
  if (canonical_file == canonical_folder) return std::unexpected(AppError::io(IoError::from_errno(EISDIR)));
  // With folder "/x/ext", "/x/ext/img/a.png" becomes "img/a.png". The root already ends in its
  // slash, so only one byte is cut there.
  const std::string relative =
      canonical_file.substr(canonical_folder == "/" ? 1 : canonical_folder.size() + 1);
  base::UniqueFd dir(::open(canonical_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno_error_for_path(errno, canonical_folder));
  // No size limit is set at opening; the callers apply their own through read_file_capped.
  auto fd = base::open_untrusted_file(dir.get(), relative, std::numeric_limits<std::uint64_t>::max(),
                                      base::UntrustedLinks::BeneathDir);
  if (fd) return fd;
  if (fd.error().kind() == ErrorKind::InvalidInput) {
    // Read errors carry the system's text alone: a folder reads as "Is a directory"; a pipe or a device,
    // which would block or never end, is not read at all.
    struct stat info{};
    // This lookup by name only chooses the error text; nothing is read through it.
    if (::stat(canonical_file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return std::unexpected(AppError::io(IoError::from_errno(EISDIR)));
    }
    return std::unexpected(AppError::io(IoError::other("not a regular file")));
  }
  return std::unexpected(path_error(fd.error(), canonical_file));
}

}  // namespace

Result<std::string> extension_file_path(const std::string& folder, std::string_view relative) {
  const std::string_view rest = without_leading_dot_slash(relative);
  // Text checks come before the file system is touched. A NUL byte is refused because it would end
  // the path early wherever it is passed on as a C string.
  if (rest.empty() || rest.front() == '/' || !only_plain_components(rest) ||
      rest.find('\0') != std::string_view::npos) {
    return std::unexpected(not_a_file_of_the_extension(rest));
  }
  const std::string joined = folder + "/" + std::string(rest);
  // The folder is resolved as well as the file: if the folder is itself reached through a link,
  // its plain path would not be a prefix of the file's canonical one.
  auto file = base::real_path(joined);
  if (!file) return std::unexpected(path_error(file.error(), joined));
  auto canonical_folder = base::real_path(folder);
  if (!canonical_folder) return std::unexpected(path_error(canonical_folder.error(), folder));
  if (!lies_inside(*file, *canonical_folder)) return std::unexpected(not_a_file_of_the_extension(rest));
  return *file;
}

// Counts the bytes actually read instead of relying on a reported size, so a file that grows
// meanwhile is still caught. `limit` must be below the type's maximum, or `limit` + 1 wraps to 0.
Result<std::string> read_file_capped(int fd, std::uint64_t limit, const std::string& name) {
  std::string bytes;
  char buffer[65536];
  // The one extra byte tells a full file from one too large: with limit 10, a file of 10 bytes
  // passes, while one of 50 stops at 11 and is refused.
  const std::uint64_t budget = limit + 1;
  while (bytes.size() < budget) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, budget - bytes.size()));
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      // A read interrupted by a signal is simply repeated; nothing was consumed.
      if (errno == EINTR) continue;
      return std::unexpected(AppError::io(IoError::from_errno(errno)));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > limit) return std::unexpected(AppError::too_large(name, bytes.size(), limit));
  return bytes;
}

Result<std::string> extension_data_url(const std::string& folder, std::string_view relative) {
  const std::string file = TRY(extension_file_path(folder, relative));
  // Judged by the canonical path, so for a link the target's extension counts, not the link's.
  // Other types are refused before the file is opened.
  const auto mime = image_mime_for(file);
  if (!mime) return std::unexpected(AppError::invalid_input("not an image or font: " + base::lossy_utf8(relative)));
  const auto canonical_folder = TRY(base::real_path(folder));
  const base::UniqueFd fd = TRY(open_inside(canonical_folder, file));
  const std::string bytes = TRY(read_file_capped(fd.get(), kDataUrlLimit, base::lossy_utf8(relative)));
  return data_url(*mime, bytes);
}

Result<std::string> extension_read_text(const std::string& folder, std::string_view relative) {
  const std::string file = TRY(extension_file_path(folder, relative));
  const auto canonical_folder = TRY(base::real_path(folder));
  const base::UniqueFd fd = TRY(open_inside(canonical_folder, file));
  const std::string bytes = TRY(read_file_capped(fd.get(), kTextFileLimit, base::lossy_utf8(relative)));
  std::string text = base::lossy_utf8(bytes);
  // At the end of the text the comparison sees an empty piece and stops, so a file of marks alone
  // gives an empty string.
  std::size_t start = 0;
  while (text.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
  return text.substr(start);
}

}  // namespace zolt::extensions
