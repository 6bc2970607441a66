// RootDir: a folder held open by descriptor, with every path below it resolved beneath that descriptor.
// A path checked by name and then opened again by name can be redirected in between (a folder on the
// way swapped for a link); resolving beneath the descriptor with no link followed cannot leave it.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::base {

// An open folder (the descriptor) and a name inside it, for operations on the entry itself.
struct DirEntryRef {
  UniqueFd dir;
  std::string name;
};

class RootDir {
 public:
  // Opens `path` (an absolute, canonical folder) as the root.
  static Result<RootDir> open(const std::string& path);

  const std::string& path() const { return m_path; }
  int fd() const { return m_fd.get(); }

  // Opens `relative` (names separated by "/", no "." or ".."; empty for the root itself) beneath the
  // root. No symbolic link is followed anywhere on the way, the last name included: a link met
  // answers ELOOP. Errors carry the full path.
  Result<UniqueFd> open_beneath(std::string_view relative, int flags, mode_t mode = 0) const;

  // The folder holding `relative` (opened beneath the root as above, O_PATH) and its last name, for
  // *at calls on the entry itself. The root itself has no parent here: InvalidInput.
  Result<DirEntryRef> parent_of(std::string_view relative) const;

  // `root/relative` as a path.
  std::string full_path(std::string_view relative) const;

 private:
  RootDir(std::string path, UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
  std::string m_path;
  UniqueFd m_fd;
};

// The errno of opening `relative` beneath `root_fd` with no link followed (0 on success, the
// descriptor in `out`). Uses openat2 with RESOLVE_BENEATH where the kernel has it, else walks the
// names one by one with O_NOFOLLOW.
int open_beneath(int root_fd, std::string_view relative, int flags, mode_t mode, UniqueFd& out);

// The name-by-name walk alone (what kernels without openat2 get); exposed so that it can be tested
// on kernels that have openat2.
int open_beneath_by_names(int root_fd, std::string_view relative, int flags, mode_t mode, UniqueFd& out);

}  // namespace zolt::base
