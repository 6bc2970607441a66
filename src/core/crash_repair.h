// Repairs of the rows a crashed run left open: agent runs, messages being typed, worktree sessions,
// missions and tasks that were running. Run at start-up only by the holder of the data directory's lock.
#pragma once

#include "store/connection.h"

namespace zolt::core {

inline constexpr const char* kAppClosedReason = "app closed";

// Each of the four repairs runs even when an earlier one failed; within one, the first failure ends it.
// Nothing is reported.
void repair_after_crash(store::Connection& connection);

}  // namespace zolt::core
