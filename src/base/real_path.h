// The canonical form of a path that exists: symbolic links, "." and ".." resolved by the system.
#pragma once

#include <string>

#include "base/result.h"

namespace zolt::base {

// realpath(3) of `path`; the error carries its errno and the path.
Result<std::string> real_path(const std::string& path);

}  // namespace zolt::base
