// Copying and moving whole entries inside the workspace without ever replacing an entry that is there.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace zolt::workspace {

using InsideTest = std::function<bool(std::string_view)>;

// The name a copy gets on its n-th clash: n = 1 gives "stem copy.ext", n >= 2 "stem copy n.ext".
std::string copy_clash_name(std::string_view name, bool is_dir, unsigned n);

// Walks `path` without writing and refuses broken links, links to folders and links leading outside.
Result<void> check_copy_links(const std::string& path, const InsideTest& inside);

// Copies files and folders recursively to `destination`, which must not exist: every entry is created
// exclusively, so nothing that appeared meanwhile is replaced. Links to files become regular files.
Result<void> copy_tree(const std::string& source, const std::string& destination);

// The copy command's work on confined paths: the copy's path.
Result<std::string> copy_into(const std::vector<std::string>& roots, std::string_view path, std::string_view dest_dir);

// The move command's work: the pair (old path, new path).
Result<std::pair<std::string, std::string>> move_into(const std::vector<std::string>& roots, std::string_view path,
                                                      std::string_view dest_dir);

// Renames an entry in place to `new_name`; the answer is the new path.
Result<std::string> rename_entry(const std::vector<std::string>& roots, std::string_view path,
                                 std::string_view new_name);

// Renames `from` to `to` only if `to` does not exist; AlreadyExists otherwise.
Result<void> rename_no_replace(const std::string& from, const std::string& to);

// The same for the entry `from_name` of the folder `from_dir` and the name `to_name` in `to_dir`;
// `from` and `to` are their paths for errors.
Result<void> rename_no_replace_at(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                                 const std::string& from, const std::string& to);

}  // namespace zolt::workspace
