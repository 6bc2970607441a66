// Folder trust: whether agents, tools and language servers may run in a folder, from the rows the user
// decided, and the key under which a folder's decision is stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/connection.h"

namespace zolt {

enum class TrustLevel { Trusted, Restricted, Undecided };

// "trusted", "restricted" or "undecided".
std::string_view trust_level_name(TrustLevel level);

// The row key of a folder: the path itself when it is UTF-8; otherwise "bytes:" followed by the path
// with every byte of an invalid sequence and every "%" written as "%XX", so that two different
// folders never share one decision.
std::string trust_key(std::string_view path);

// The folder's own row: nothing without one, else whether it says trusted (any non-zero value).
Result<std::optional<bool>> workspace_trust_row(store::Connection& connection, std::string_view path);

// The folder's own row decides; without one, the nearest ancestor that has a row decides (so a
// folder restricted by the user is never made trusted by a trusted folder further up); with no row
// on the way to "/" the folder is undecided. A worktree the program made for a repository (by the
// program's own rows, not by anything inside the folder) takes that repository's trust, unless a
// decision at or below the worktree's folder holds first. The caller holds the connection locked.
Result<TrustLevel> folder_trust(store::Connection& connection, std::string_view path);

}  // namespace zolt
