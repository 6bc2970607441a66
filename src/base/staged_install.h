// Putting a freshly staged folder in place of an installed one so that a kill at any moment leaves one
// whole copy under the installed name, and sweeping at start what interrupted installs left beside it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace zolt::base {

// Entry names of an install's passing parts, all hidden so that no listing takes them for an install.
inline constexpr const char* kStagingPrefix = ".staging-";
inline constexpr const char* kDownloadPrefix = ".download-";
inline constexpr const char* kOldCopyPrefix = ".old-";
inline constexpr const char* kRemovedPrefix = ".removed-";

// Puts the entry `staged_name` of `folder` in place of `target_name`. When something stands there (a
// folder or a link, moved as itself) the two are exchanged in one step and the old copy, now under the
// staged name, is removed. Where the file system cannot exchange, the old copy first waits as
// ".old-{hex}-{target_name}", which the start's sweep renames back should the kill come before the new
// copy is in. On failure the staged entry is removed and the installed one is where it was.
Result<void> put_staged_in_place(const std::string& folder, const std::string& staged_name,
                                 const std::string& target_name);

// Answers the installed name an old copy belongs to, read from the copy itself, or none; for old copies
// whose entry name does not carry it (made before names did).
using OldCopyName = std::function<std::optional<std::string>(const std::string& path)>;

// Removes the ".staging-", ".download-" and ".removed-" entries of `folder`, and every ".old-" entry whose
// installed name is taken; an old copy whose installed name is free is renamed back to it. Run at start,
// before any install can begin. Entries it cannot remove are left for the next start.
void sweep_install_leftovers(const std::string& folder, const OldCopyName& name_of);

}  // namespace zolt::base
