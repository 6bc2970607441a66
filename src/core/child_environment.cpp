/*
 * Works out which variables point into the mounted image and removes or trims them for launched
 * programs. compute_environment_fixes() only lists changes, child_environment_fixes() keeps that
 * list for the process, and child_environment() applies it to a fresh copy of the environment.
 */
#include "core/child_environment.h"

#include <algorithm>
#include <array>

#include "base/join.h"
#include "base/unicode.h"

extern char** environ;

namespace zolt::core {

namespace {

std::vector<std::string> process_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  return out;
}

}  // namespace

// With APPDIR "/tmp/m", "PATH=/tmp/m/bin:/usr/bin" becomes "/usr/bin", while "PATH=/tmp/m/bin" is
// removed. A null, empty, relative or non-UTF-8 APPDIR yields no changes.
std::vector<EnvChange> compute_environment_fixes(const std::vector<std::string>& environment, const char* appdir) {
  std::vector<EnvChange> changes;
  if (!appdir) return changes;
  std::string mount(appdir);
  if (mount.empty() || mount.front() != '/' || !base::is_valid_utf8(mount)) return changes;
  while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
  // The trailing slash keeps "/tmp/m" from matching a neighbour such as "/tmp/m2".
  const std::string prefix = mount + "/";
  static constexpr std::array<std::string_view, 5> kAlwaysRemoved = {"OWD", "ARGV0", "APPDIR", "APPIMAGE",
                                                                     "GDK_BACKEND"};
  auto in_mount = [&](std::string_view piece) { return piece == mount || piece.starts_with(prefix); };
  for (const auto& entry : environment) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    const std::string_view value = std::string_view(entry).substr(equals + 1);
    // Tested before the UTF-8 check, so these names go whatever their value holds.
    if (std::find(kAlwaysRemoved.begin(), kAlwaysRemoved.end(), name) != kAlwaysRemoved.end()) {
      changes.push_back({name, std::nullopt});
      continue;
    }
    // Variables that are not text are left as they are.
    if (!base::is_valid_utf8(entry)) continue;
    const auto pieces = base::split(value, ':');
    if (std::none_of(pieces.begin(), pieces.end(), in_mount)) continue;
    // A single path under a name without a list suffix has nothing to trim, so the whole variable
    // goes.
    const bool path_like = value.find(':') != std::string_view::npos || name.ends_with("PATH") || name.ends_with("_DIRS");
    if (!path_like) {
      changes.push_back({name, std::nullopt});
      continue;
    }
    std::string kept;
    for (std::string_view piece : pieces) {
      // Empty pieces are dropped too, but only in a variable that is being rewritten anyway.
      if (piece.empty() || in_mount(piece)) continue;
      if (!kept.empty()) kept += ':';
      kept += piece;
    }
    changes.push_back({name, kept.empty() ? std::nullopt : std::optional<std::string>(kept)});
  }
  return changes;
}

// Initialised once, even with several threads calling; later changes to APPDIR have no effect.
const std::vector<EnvChange>& child_environment_fixes() {
  static const std::vector<EnvChange> fixes = compute_environment_fixes(process_environment(), std::getenv("APPDIR"));
  return fixes;
}

std::vector<std::string> apply_environment_fixes(std::vector<std::string> environment,
                                                 const std::vector<EnvChange>& changes) {
  for (const auto& change : changes) {
    const std::string prefix = change.name + "=";
    // The "=" in the prefix keeps PATH from matching PATHEXT. Duplicates all go, and a new value
    // is appended at the end.
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) environment.push_back(prefix + *change.value);
  }
  return environment;
}

std::vector<std::string> child_environment() {
  return apply_environment_fixes(process_environment(), child_environment_fixes());
}

}  // namespace zolt::core
