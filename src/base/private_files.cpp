/*
 * Tightens permissions through an open descriptor, so the owner and mode that fstat checks belong
 * to the same object that fchmod changes, even if the path is replaced in between.
 */
#include "base/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/unique_fd.h"

namespace zolt::base {

void make_folder_private(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  struct stat info{};
  if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 07777) != 0700) ::fchmod(folder.get(), 0700);
}

void make_file_private(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular file check
  // below then turns it away.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return;
  struct stat info{};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 07777) != 0600) ::fchmod(file.get(), 0600);
}

}  // namespace zolt::base
