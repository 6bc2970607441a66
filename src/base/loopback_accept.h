// The loop every loopback service shares: heads gathered on one thread (loopback_heads.h), then each
// connection whose head has arrived served on a thread of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/loopback_heads.h"

namespace zolt::base {

// Serves one connection whose head has arrived. Answers true to keep it for a next request: its
// `buffered` then holds what was read past the answered request, and it waits again for a head.
using LoopbackServe = std::function<bool(LoopbackConnection& connection)>;

// Gathers heads from `listeners` (not owned) until every one of them is shut down, and serves each
// connection whose head is complete on a thread named `thread_name`, at most `options.max_serving` at
// once (the rest wait in arrival order). A connection whose thread cannot start is closed.
void serve_loopback_connections(const std::vector<int>& listeners, const std::string& thread_name,
                                const LoopbackLoopOptions& options, HeadScannerFactory scanners,
                                LoopbackServe serve);

}  // namespace zolt::base
