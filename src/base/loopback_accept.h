// The loop every loopback service shares: heads gathered on one thread (loopback_heads.h), refusals
// answered there, and each connection whose head may be served handed to a pool of serving threads.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/loopback_heads.h"

namespace zolt::base {

// Serves one connection whose head has arrived. Answers true to keep it for a next request: its
// `buffered` then holds what was read past the answered request, and it waits again for a head.
using LoopbackServe = std::function<bool(LoopbackConnection& connection)>;

// What the gathering thread does with a complete head before any serving thread sees it: a refusal
// (a missing token, a wrong path, a bad length) is answered or closed right there, so a crowd of
// refused requests never holds a serving thread nor waits before a real one.
struct LoopbackVerdict {
  enum class Kind { Serve, Close, Answer };
  Kind kind = Kind::Serve;
  std::string reply;  // for Answer: the whole answer, sent as is

  static LoopbackVerdict serve() { return {}; }
  static LoopbackVerdict close() { return {Kind::Close, {}}; }
  static LoopbackVerdict answer(std::string reply) { return {Kind::Answer, std::move(reply)}; }
};
// Runs on the gathering thread: must not block and must stay short.
using LoopbackScreen = std::function<LoopbackVerdict(const LoopbackConnection& connection)>;

// The screen of an HTTP endpoint that refuses by its head alone: the head as the gatherer holds it, a
// 431 when it is too large, `refusal` (a status such as "401 Unauthorized", or nothing) of its lines, and
// `reply` to make the answer of a status. A head not whole yet (cut by the end of the stream) is served.
LoopbackVerdict screen_http_head(const LoopbackConnection& connection, std::size_t limit,
                                 const std::function<std::optional<std::string_view>(const std::vector<std::string>&)>& refusal,
                                 const std::function<std::string(std::string_view status)>& reply);

// Gathers heads from `listeners` (not owned) until every one of them is shut down, screens each
// complete head with `screen` (when given), and serves the rest on threads named `thread_name`, at most
// `options.max_serving` at once; the threads stay for a while to serve later connections. Heads that
// find every thread busy wait, taken in turn from each peer (the user at the other end), so one peer's
// crowd cannot keep another's request waiting behind it; when too many wait, the newest of the peer
// with the most is closed.
void serve_loopback_connections(const std::vector<int>& listeners, const std::string& thread_name,
                                const LoopbackLoopOptions& options, HeadScannerFactory scanners,
                                LoopbackServe serve, LoopbackScreen screen = {});

}  // namespace zolt::base
