// Turning paths received from the interface or agents into trusted paths inside the open workspace.
// A path whose text could name two entries (a name holding U+FFFD where the folder has an entry whose
// raw name is not UTF-8 and reads the same) is refused with InvalidInput by every routine here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt {
struct AppState;
}

namespace zolt::workspace {

// The absolute, lexically normalised form of `path` ("." dropped, ".." applied textually); no disk access.
Result<std::string> normalize_path(std::string_view path);

// Refuses (InvalidInput) a normalised path that has a name holding U+FFFD in a folder with an entry
// whose raw name is not UTF-8 but reads as that name: the text cannot tell the two apart.
Result<void> refuse_ambiguous_names(const std::string& normalized, std::string_view as_passed);

// The canonical form of `path` when it exists and lies inside one of `roots` (compared component by
// component); a path that does not exist is NotFound, one that resolves outside every root is
// OutsideWorkspace carrying the path as passed.
Result<std::string> resolve_in_workspace(const std::vector<std::string>& roots, std::string_view path);

// Like resolve_in_workspace, except that a final symbolic link is answered as the link itself (its
// canonical folder joined with its name), so that moving, renaming or deleting acts on the link.
Result<std::string> resolve_entry_in_workspace(const std::vector<std::string>& roots, std::string_view path);

// The folder a terminal, agent or chat session starts in: `folder` confined to the workspace when one is
// open, else the first root; without a workspace the user's home (USERPROFILE, HOME, TMPDIR, "/tmp").
Result<std::string> resolve_working_dir(const AppState& state, const std::optional<std::string>& folder);

// The canonical path of an existing regular file inside `folder`, or nothing; never an error.
std::optional<std::string> resolve_file_inside(const std::string& folder, std::string_view path);

// True when `path` is `root` or lies below it, compared component by component.
bool path_is_within(std::string_view path, std::string_view root);

// The root of `roots` that contains `path`, or nothing.
std::optional<std::string> containing_root(const std::vector<std::string>& roots, std::string_view path);

}  // namespace zolt::workspace
