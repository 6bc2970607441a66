#include "composer/correction_output.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::composer {

namespace {

AppError io_error(int err, const std::string& path) {
  return errno_error_for_path(err, path);
}

// Makes `name` inside the open folder unless it is there, then opens it, never through a link.
Result<base::UniqueFd> folder_in(int parent, const char* name, const std::string& shown) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::unexpected(io_error(errno, shown));
  base::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(errno, shown));
  return fd;
}

Result<void> write_file_at(int dir, const std::string& name, std::string_view bytes, const std::string& shown) {
  base::UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(io_error(errno, shown));
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int err = errno;
      ::unlinkat(dir, name.c_str(), 0);  // a part of the output would read as all of it
      return std::unexpected(io_error(err, shown));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

Result<std::string> write_correction_output(const std::string& folder, std::uint32_t round, std::string_view output) {
  const base::RootDir root = TRY(base::RootDir::open(folder));
  const base::UniqueFd own = TRY(folder_in(root.fd(), ".zoltmirva", root.full_path(".zoltmirva")));
  const std::string relative_folder(kCorrectionOutputFolder);
  const base::UniqueFd files = TRY(folder_in(own.get(), "brindaxel", root.full_path(relative_folder)));
  // Ignored by git, so that the agent never commits the verification's output with its fix.
  TRY(write_file_at(files.get(), ".gitignore", "*\n", root.full_path(relative_folder + "/.gitignore")));
  const std::string name = fmt::format("round-{}-output.txt", round);
  const std::string relative = relative_folder + "/" + name;
  TRY(write_file_at(files.get(), name, output, root.full_path(relative)));
  return relative;
}

bool fits_in_a_paste(std::string_view output) {
  return output.size() <= kPastedOutputBytes &&
         static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) < kPastedOutputLines;
}

std::string_view last_lines(std::string_view text) {
  std::size_t start = text.size() > kPastedOutputBytes ? text.size() - kPastedOutputBytes : 0;
  // From a line start within the byte limit: the latest ten of them at most.
  std::size_t lines = 0;
  std::size_t at = text.size();
  while (at > start) {
    const std::size_t feed = text.rfind('\n', at - 1);
    if (feed == std::string_view::npos || feed < start) break;
    if (++lines == kPastedOutputLines) return text.substr(feed + 1);
    at = feed;
  }
  if (start == 0) return text;
  const std::size_t line = text.find('\n', start);
  if (line != std::string_view::npos && line + 1 < text.size()) return text.substr(line + 1);
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace zolt::composer
