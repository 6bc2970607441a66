// The small checks an agent launch makes of a worktree and of a teammate's folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "git/queries.h"

namespace zolt::agent_launch {

// InvalidInput "the open folder is not a git repository": a worktree was asked for, but the open folder
// has no git top level.
AppError not_a_repository_error();

// True when one of git's worktree entries lies at `canonical_path` (each entry made canonical where
// possible, else taken as listed; compared byte for byte) and has `branch` checked out exactly.
bool worktree_listed(const std::vector<git::GitWorktreeEntry>& entries, std::string_view canonical_path,
                     std::string_view branch);

// NotFound "{name}'s folder {folder} does not exist in this workspace" for a NotFound from resolving a
// teammate's folder in the workspace; any other error passes through unchanged.
AppError teammate_folder_error(std::string_view name, std::string_view folder, AppError error);

// NotFound "{name}'s folder {folder} does not exist in the worktree"; the file-system error that led
// here is dropped.
AppError teammate_worktree_folder_error(std::string_view name, std::string_view folder);

}  // namespace zolt::agent_launch
