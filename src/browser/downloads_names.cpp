/*
 * Turns the name suggested for a download into a plain file name and reserves it in a folder. The
 * suggestion is cut to its last usable component, then that name and its numbered variants are
 * tried until one can be created. The empty file left behind holds the name for the download, and
 * release_empty_download removes it if it is still empty.
 */
#include "browser/downloads_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::browser {

// "a/b.txt/" gives "b.txt" and "a/." gives "a"; an empty suggestion, "." or "a/.." gives
// "download".
std::string download_base_name(std::string_view suggested) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= suggested.size()) {
    const auto slash = suggested.find('/', start);
    const auto end = slash == std::string_view::npos ? suggested.size() : slash;
    const std::string_view part = suggested.substr(start, end - start);
    // A "." counts only as the first component, as a path reader keeps it ("./x" is x).
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return "download";
  return base::lossy_utf8(parts.back());
}

std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // A leading dot belongs to the name, so ".profile" has no extension. Only the last dot splits:
  // "a.tar.gz" with number 1 becomes "a.tar (1).gz".
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string download_candidate(const std::string& base_name, int n) {
  if (n == 0) return base_name;
  const auto [stem, extension] = split_extension(base_name);
  return stem + " (" + std::to_string(n) + ")" + extension;
}

Result<std::string> claim_download_path(const std::string& folder, const std::string& base_name) {
  std::error_code ignored;
  // The error is ignored because the open below fails and reports the cause if the folder is not
  // there.
  std::filesystem::create_directories(folder, ignored);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(errno_error_for_path(errno, folder));
  const base::UniqueFd dir_fd(dir);
  for (int n = 0; n <= kDownloadNameTries; ++n) {
    const std::string name = download_candidate(base_name, n);
    // O_EXCL tests and claims the name in one step, so two downloads cannot be given the same
    // path. The descriptor is closed at once, but the file stays as the claim.
    const int fd = ::openat(dir_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return folder + "/" + name;
    }
    // EEXIST covers a file, a folder and a link (dangling or not) at the name alike.
    if (errno != EEXIST) return std::unexpected(errno_error_for_path(errno, folder + "/" + name));
  }
  return std::unexpected(AppError::already_exists(folder + "/" + base_name + " and its " +
                                                  std::to_string(kDownloadNameTries) + " numbered names"));
}

void release_empty_download(const std::string& path) {
  struct stat info{};
  // lstat looks at a link itself, so a link is not a regular file here and stays, as does a file
  // with content.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(path.c_str());
}

}  // namespace zolt::browser
