// Reading one HTTP request on a loopback endpoint and answering it: the head (loopback_head.h), the body
// of a declared length, and a reply followed by a short drain so that closing does not reset the
// connection before the client has read the answer. What a request must carry (path,
// token, Host) stays with each endpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/loopback_head.h"
#include "base/loopback_reader.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::base {

// Exactly `length` bytes; nothing on an error, the deadline or an early end.
std::optional<std::string> read_request_body(DeadlineReader& reader, std::uint64_t length,
                                             DeadlineClock::time_point deadline);

// A listening socket on 127.0.0.1 with a port the system chose.
struct LoopbackListener {
  UniqueFd fd;
  std::uint16_t port = 0;
};
Result<LoopbackListener> bind_loopback_listener(int backlog);

// Receive and send timeouts on a connection's socket; false when they could not be set.
bool set_socket_timeouts(int fd, std::int64_t ms);

// Sends the whole reply before `send_ms`, shuts the sending side and takes (and drops) what the client
// still sends for up to `drain_ms` or `drain_limit` bytes. False when the reply could not be sent.
bool send_reply_and_drain(int fd, std::string_view reply, std::int64_t send_ms, std::int64_t drain_ms,
                          std::size_t drain_limit);

}  // namespace zolt::base
