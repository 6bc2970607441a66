// Remembers which repository a folder belongs to, so that a status refresh need not start git only to
// ask for the top level. An answer is reused while nothing that git's own search would see has changed:
// the folder still resolves to the same place, no folder between it and the top level has gained a
// ".git" of its own, and the top level's ".git" is still the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zolt::git {

// The top level remembered for `start` (an existing folder), if it still holds.
std::optional<std::string> cached_toplevel(const std::filesystem::path& start);

// Records git's answer for `start`. Answers that the checks above cannot vouch for (a top level that
// is not above the folder, an environment that moves git's search) are not kept.
void remember_toplevel(const std::filesystem::path& start, const std::string& top);

// Forgets every answer (tests, and a folder whose repository git no longer finds).
void forget_toplevels();

}  // namespace zolt::git
