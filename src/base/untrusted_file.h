// Reading files that a repository or workspace put there (ignore files, settings, transcripts,
// plans): a hostile checkout must not be able to make the program block, read a device or fill
// its memory, so such files are opened without blocking, as regular files only, and capped.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::base {

// Cap for small configuration-like files (ignore files, settings, manifests).
inline constexpr std::uint64_t kUntrustedFileCap = 1024 * 1024;

enum class UntrustedLinks {
  // A symbolic link as the last component is refused.
  Refuse,
  // Symbolic links are followed while every step stays beneath the folder the path is relative
  // to; a link that leads out of it, or through a /proc "magic" link, is refused.
  BeneathDir,
};

// Opens `path` (relative to the folder `dir_fd`, or AT_FDCWD) for reading without blocking;
// anything but a regular file is refused with InvalidInput, a file above `cap` with TooLarge.
Result<UniqueFd> open_untrusted_file(int dir_fd, const std::string& path, std::uint64_t cap,
                                     UntrustedLinks links = UntrustedLinks::Refuse);

// The whole content of such a file, at most `cap` bytes; a file that grows past the cap while it
// is read is refused rather than cut.
Result<std::string> read_untrusted_file(int dir_fd, const std::string& path, std::uint64_t cap = kUntrustedFileCap,
                                        UntrustedLinks links = UntrustedLinks::Refuse);

// Shorthand for a path used as it is (absolute, or relative to the working folder).
Result<std::string> read_untrusted_file(const std::string& path, std::uint64_t cap = kUntrustedFileCap);

}  // namespace zolt::base
