/*
 * Lets realpath allocate the resolved string, owns it through a unique_ptr that calls free, and
 * returns a std::string copy.
 */
#include "base/real_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zolt::base {

Result<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno_error_for_path(errno, path));
  return std::string(resolved.get());
}

}  // namespace zolt::base
