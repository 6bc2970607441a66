// The receiver of agents' hooks: a small HTTP endpoint on 127.0.0.1 that Claude Code calls for each
// hook event. It checks each request (method, path, Host, Origin, the terminal's bearer token, the
// length) and hands the event to the terminals through their HookSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/loopback_accept.h"
#include "base/loopback_reader.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "terminals/hook_sink.h"

namespace zolt::agents {

// Limits and deadlines of the receiver; the shipped values are the defaults, tests shorten the times.
struct HookReceiverOptions {
  // The whole request head must arrive within this time, and the body within as long again after it.
  std::int64_t head_deadline_ms = 10'000;
  std::int64_t body_deadline_ms = 10'000;
  // After the reply, what the client still sends is read and dropped for at most this long.
  std::int64_t drain_ms = 500;
  // A connection that sends nothing for this long is closed before it is served.
  std::int64_t first_byte_ms = 2'000;
  // Requests served at once; further complete heads wait their turn.
  std::size_t max_connections = 64;
  // Connections whose head is still arriving; when all are taken the oldest is closed.
  std::size_t max_pending = 1'024;
};

inline constexpr std::size_t kHookHeadLimit = 16'384;
inline constexpr std::uint64_t kHookBodyReadLimit = 8'388'608;
inline constexpr std::uint64_t kHookBodyAcceptLimit = 67'108'864;
inline constexpr std::size_t kHookDrainLimit = 1'048'576;

// A listening socket on 127.0.0.1 with a port the system chose.
struct HookListener {
  base::UniqueFd fd;
  std::uint16_t port = 0;
};
Result<HookListener> bind_hook_listener();

// Gathers request heads until the listener is shut down and serves each request whose head arrived
// on its own thread "zolt-hook", at most `max_connections` at once.
void hook_accept_loop(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<terminals::HookSink> sink,
                      HookReceiverOptions options = {});

// Binds a listener and runs hook_accept_loop on the thread "zolt-hooks"; answers the port.
Result<std::uint16_t> start_hook_receiver(std::shared_ptr<terminals::HookSink> sink, HookReceiverOptions options = {});

// What the gathering thread does with a complete head: every refusal is answered there, holding no
// serving thread; a head that passes every check is served.
base::LoopbackVerdict screen_hook_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                       terminals::HookSink& sink);

// Answers one request on `connection` at most once, then closes it; `buffered` holds what was already
// read from it.
void serve_hook_request(base::UniqueFd connection, std::uint16_t port, terminals::HookSink& sink,
                        const HookReceiverOptions& options = {}, std::string buffered = {});

// Writes a reply without a body with `status` ("404 Not Found"), half-closes the socket and drops what
// the client still sends for a short while. Reports a failure of the write or the half-close.
Result<void> write_hook_reply(int connection, std::string_view status, std::int64_t drain_ms = 500);

// 1 to 40 ASCII letters or digits.
bool is_hook_event_name(std::string_view name);

// Reads and drops up to `count` bytes; answers how many arrived (fewer when the client closed), or
// an error when a read failed or the deadline passed.
Result<std::uint64_t> discard_body(base::DeadlineReader& reader, std::uint64_t count,
                                   base::DeadlineClock::time_point deadline);

}  // namespace zolt::agents
