// Named entries described as their folders' listings describe them, so that the file tree can bring
// the few rows a change touched up to date without listing a large folder again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::workspace {

inline constexpr std::size_t kEntryListingMaxPaths = 1000;

// One answer per path, in order: the entry's listing record, or null when its folder holds no such
// entry (also for ".git", which listings leave out, and for a folder that is gone). A problem of the
// request (too many paths, a malformed path, a folder outside the workspace, an ambiguous name) fails
// the whole call before any answer is made.
Result<Json> list_entries(const std::vector<std::string>& roots, const std::vector<std::string>& paths);

}  // namespace zolt::workspace
