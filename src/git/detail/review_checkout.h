// Taking down and making the review worktree of a mission, and the lock that keeps an integration and a
// repair of the same checkouts from interleaving within the program.
#pragma once

#include <mutex>
#include <string>

#include "base/result.h"

namespace zolt::git::detail {

// Held by every integration for its whole run and by a repair.
std::mutex& review_lock();

// Removes the review worktree at `folder` (registered or not, half made or whole) unless it is a
// checkout of another branch or a detached one, which is answered as a conflict and left alone.
Result<void> take_down_review_worktree(const std::string& root, const std::string& folder, const std::string& branch);

// Checks `branch` out at `folder`, making its parent folders first.
Result<void> add_review_worktree(const std::string& root, const std::string& folder, const std::string& branch);

}  // namespace zolt::git::detail
