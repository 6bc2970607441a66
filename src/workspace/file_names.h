// File-name rules, permanent removal, the trash, and the look-ups that decide whether a name is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::workspace {

// Refuses names unusable on common desktop systems: empty, "." and "..", longer than 255 bytes,
// forbidden characters, a trailing space or dot, Windows device names.
Result<void> check_file_name(std::string_view name);

// Removes the entry for good; a folder with everything below it. Symbolic links are removed as links
// and never followed, also while descending.
Result<void> remove_path(const std::string& path);

// The same removal of the entry `name` in the folder open as `dir_fd`; nothing outside that folder is
// reached, whatever is swapped in meanwhile. `path` names the entry in errors.
Result<void> remove_entry_at(int dir_fd, const std::string& name, const std::string& path);

// entry_exists for the entry `name` of the folder open as `dir_fd`.
bool entry_exists_at(int dir_fd, const std::string& name);

// Moves the entry to the user's trash (freedesktop Trash through GIO). A failure is Internal
// "could not move to Recycle Bin: ..." and leaves the entry where it was.
Result<void> move_to_trash(const std::string& path);

// True when the entry itself can be looked up without following a final link (a dangling link exists).
bool entry_exists(const std::string& path);

// The canonical parent folder, or nothing when there is no parent or it cannot be resolved.
std::optional<std::string> canonical_parent(const std::string& path);

// True when `b` names the same directory entry as `a`, allowing for file systems that ignore case.
bool is_same_entry(const std::string& a, const std::string& b);

// The last component of `path` (after the last "/").
std::string_view last_component(std::string_view path);

// The confined path of an entry about to be created: its name checked, its existing parent made
// canonical and required inside a root; the name itself is not looked up.
Result<std::string> new_entry_path(const std::vector<std::string>& roots, std::string_view path);

// `folder` joined with `name`, without doubling the root's separator.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace zolt::workspace
