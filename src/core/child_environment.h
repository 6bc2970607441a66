// The environment changes every launched program gets when the program runs from a mounted
// AppImage: the image's own variables and search-path entries inside its mount are removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::core {

struct EnvChange {
  std::string name;
  std::optional<std::string> value;  // nothing: remove the variable
  bool operator==(const EnvChange&) const = default;
};

// The changes for an environment given as NAME=value entries (in their order) and APPDIR's value.
std::vector<EnvChange> compute_environment_fixes(const std::vector<std::string>& environment,
                                                 const char* appdir);

// The changes for this process, computed at the first call and kept.
const std::vector<EnvChange>& child_environment_fixes();

// `environment` (NAME=value entries) with the changes applied, in order.
std::vector<std::string> apply_environment_fixes(std::vector<std::string> environment,
                                                 const std::vector<EnvChange>& changes);

// The process environment with child_environment_fixes() applied.
std::vector<std::string> child_environment();

}  // namespace zolt::core
