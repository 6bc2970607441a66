// Copying a plugin or skill folder that the user chose: links refused, at most 5000 files and 50 MB,
// nothing written before the whole tree has been surveyed.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace zolt::plugins {

struct TreeCopyLimits {
  std::uint64_t max_files = 5000;
  std::uint64_t max_bytes = 52'428'800;
};

// Copies the regular files of `source` (a canonical folder) into `destination`, creating folders as
// files need them. Refuses a symbolic link anywhere ("{path} is a link; plugins are copied without
// links") and a tree over the limits; other failures are Io. A failed copy may leave part of the
// destination behind: the caller removes it.
Result<void> copy_plugin_tree(const std::string& source, const std::string& destination,
                              const TreeCopyLimits& limits = {});

}  // namespace zolt::plugins
