// Writing a file so that readers see the old or the new content, never a part.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace zolt::base {

struct AtomicWriteOptions {
  mode_t mode = 0644;
  // The temporary name beside the target; empty means the target's name, ".", the pid and ".tmp".
  std::string temp_path;
};

// Writes all of `bytes` to `fd`, going on after short writes and interruptions. Answers 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Writes `content` to a temporary file beside `path`, syncs it and renames it over `path`.
Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                   const AtomicWriteOptions& options = {});

// Reads the open `fd` (named `path` in errors) to its end; more than `cap` bytes is refused with
// TooLarge rather than cut.
Result<std::string> read_all(int fd, const std::string& path,
                             std::uint64_t cap = std::numeric_limits<std::uint64_t>::max());

// Reads a whole file.
Result<std::string> read_file(const std::string& path);

}  // namespace zolt::base
