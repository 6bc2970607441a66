// The accept loop every loopback service shares: admission by peer, then a thread per connection.
#pragma once

#include <functional>
#include <string>

#include "base/loopback_admission.h"
#include "base/unique_fd.h"

namespace zolt::base {

// Accepts connections on `listener` until the listener is shut down or closed, and serves each one
// admitted by `admission` (keyed by the peer's address) on a thread named `thread_name` of its own.
// A connection refused admission, or whose thread cannot start, is closed at once. The admission
// slot is given back after `serve` returns, then the connection is closed (unless `serve` took it):
// a client that has seen its answer can connect again at once and find its slot free.
void serve_loopback_connections(int listener, ConnectionAdmission& admission, const std::string& thread_name,
                                const std::function<void(UniqueFd&)>& serve);

}  // namespace zolt::base
