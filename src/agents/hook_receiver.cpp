/*
 * Accepts HTTP requests on a loopback port, checks them and passes their events to a HookSink.
 * start_hook_receiver binds the port and starts the thread for hook_accept_loop, where
 * screen_hook_head judges each gathered head. A connection that passes goes with its buffered
 * bytes to serve_hook_request, which checks the head again, reads the body, delivers the payload
 * and replies. Both stages use check_head, so a rule changed there holds for both. The sink is
 * shared by the gathering and serving threads.
 */
#include "agents/hook_receiver.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "agents/hook_payload.h"
#include "base/app_error.h"
#include "base/code_points.h"
#include "base/loopback_accept.h"
#include "base/loopback_http.h"
#include "base/loopback_request.h"
#include "base/thread.h"
#include "base/unicode.h"

namespace zolt::agents {

namespace {

constexpr std::size_t kChunk = 8192;
constexpr std::int64_t kSocketTimeoutMs = 10'000;
constexpr std::size_t kMaxEventName = 40;

// The status the request's head earns before its body is read, or nothing when it may go on.
struct Checked {
  // A view, so it must refer to text that outlives the call, as the literals given to `refuse` do.
  std::optional<std::string_view> refusal;
  std::string event;
  std::string token;
  std::uint64_t length = 0;
};

// The first failed check decides the status: the token is looked at only after method, path, Host
// and Origin have passed, and the length only for an accepted token. A served request comes
// through here twice, so hook_token_accepted must bear being asked again with the same token.
Checked check_head(const std::vector<std::string>& lines, std::uint16_t port, terminals::HookSink& sink) {
  Checked checked;
  const auto refuse = [&](std::string_view status) {
    checked.refusal = status;
    return checked;
  };
  const base::RequestTarget request =
      base::request_target(lines.empty() ? std::string_view() : std::string_view(lines.front()));
  if (request.method != "POST" || lines.empty()) return refuse("405 Method Not Allowed");
  const std::string_view target = request.target;
  // 6 is the length of "/hook/". The rest must be a plain event name, so "/hook/Stop/x" gets 404.
  if (!target.starts_with("/hook/") || !is_hook_event_name(target.substr(6))) return refuse("404 Not Found");
  checked.event = std::string(target.substr(6));

  const auto host = base::header_value(lines, "host");
  if (!host || !base::http_host_is_local(port, *host)) return refuse("403 Forbidden");
  if (base::header_value(lines, "origin")) return refuse("403 Forbidden");

  const auto authorization = base::header_value(lines, "authorization");
  const auto token = authorization ? base::http_bearer_token(*authorization) : std::nullopt;
  if (!token || token->empty() || !sink.hook_token_accepted(*token)) return refuse("401 Unauthorized");
  checked.token = *token;

  // Refused even when a Content-Length is given as well, since the body is read by its declared
  // length.
  if (base::header_value(lines, "transfer-encoding")) return refuse("411 Length Required");
  const auto length = base::declared_length(lines);
  if (length.status == base::LengthStatus::Ambiguous) return refuse("400 Bad Request");
  if (length.status != base::LengthStatus::Given) return refuse("411 Length Required");
  // Judged by the declared number alone: 70,000,000 exceeds the 67,108,864 accepted and gets 413,
  // while 10,000,000 passes and is later dropped unparsed by serve_hook_request.
  if (length.value > kHookBodyAcceptLimit) return refuse("413 Content Too Large");
  checked.length = length.value;
  return checked;
}

// Refusals and successes alike carry no body and announce the close.
std::string reply_text(std::string_view status) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status);
}

}  // namespace

bool is_hook_event_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEventName) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return false;
  }
  return true;
}

Result<std::uint64_t> discard_body(base::DeadlineReader& reader, std::uint64_t count,
                                   base::DeadlineClock::time_point deadline) {
  std::uint64_t dropped = 0;
  std::string chunk;
  chunk.reserve(kChunk);
  while (dropped < count) {
    chunk.clear();
    // Asks for no more than is left of `count`: 20,000 bytes arriving in full chunks take requests
    // of 8192, 8192 and 3616.
    const auto got = reader.read_some(chunk, std::min<std::uint64_t>(kChunk, count - dropped), deadline);
    if (got < 0) return std::unexpected(AppError::io(IoError::other("the request body did not arrive in time")));
    // The client closed early. That is no error here; the caller sees it from the short count.
    if (got == 0) break;
    dropped += static_cast<std::uint64_t>(got);
  }
  return dropped;
}

Result<void> write_hook_reply(int connection, std::string_view status, std::int64_t drain_ms) {
  if (!base::send_reply_and_drain(connection, reply_text(status), kSocketTimeoutMs, drain_ms, kHookDrainLimit)) {
    return std::unexpected(AppError::io(IoError::other("the reply could not be sent")));
  }
  return {};
}

void serve_hook_request(base::UniqueFd connection, std::uint16_t port, terminals::HookSink& sink,
                        const HookReceiverOptions& options, std::string buffered) {
  // `connection` owns the socket and closes it on every return, so a plain return ends the
  // exchange without a reply. `fd` is only borrowed.
  const int fd = connection.get();
  if (!base::set_socket_timeouts(fd, kSocketTimeoutMs)) return;
  // A failed reply is ignored, as nothing is left to tell the client.
  const auto reply = [&](std::string_view status) { (void)write_hook_reply(fd, status, options.drain_ms); };

  // The bytes gathered earlier are handed to the reader, so the head can be parsed again and body
  // bytes that came with it are not lost.
  base::DeadlineReader reader(fd, std::move(buffered));
  const base::RequestHead head =
      base::read_request_head(reader, kHookHeadLimit, base::deadline_in(options.head_deadline_ms));
  if (head.outcome == base::HeadOutcome::Failed) return;
  if (head.outcome == base::HeadOutcome::TooLarge) return reply("431 Request Header Fields Too Large");

  Checked checked = check_head(head.lines, port, sink);
  if (checked.refusal) return reply(*checked.refusal);

  // Started only now, so a slow head does not use up the body's time.
  const auto body_deadline = base::deadline_in(options.body_deadline_ms);
  std::optional<std::string> body;
  if (checked.length > kHookBodyReadLimit) {
    // Too large to be worth parsing, small enough to let the client finish: the event still counts.
    const auto dropped = discard_body(reader, checked.length, body_deadline);
    // An incomplete body means no event and no reply, the same as for a body that is kept.
    if (!dropped || *dropped < checked.length) return;
  } else {
    body = base::read_request_body(reader, checked.length, body_deadline);
    if (!body) return;
  }

  auto payload = parse_hook_payload(checked.event, body ? std::optional<std::string_view>(*body) : std::nullopt);
  // The payload was built from copies, so up to 8 MiB can be released before the sink runs.
  body.reset();
  // Delivery comes before the reply, so a client that receives 200 knows the sink has been called.
  sink.deliver_hook_event(checked.token, std::move(payload));
  reply("200 OK");
}

base::LoopbackVerdict screen_hook_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                       terminals::HookSink& sink) {
  // An absent refusal lets the head pass. Sharing reply_text keeps the refusals of both stages
  // alike.
  return base::screen_http_head(
      connection, kHookHeadLimit,
      [&](const std::vector<std::string>& lines) { return check_head(lines, port, sink).refusal; }, reply_text);
}

Result<HookListener> bind_hook_listener() {
  auto listener = TRY(base::bind_loopback_listener(128));
  return HookListener{std::move(listener.fd), listener.port};
}

void hook_accept_loop(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<terminals::HookSink> sink,
                      HookReceiverOptions options) {
  const base::LoopbackLoopOptions loop{.first_byte_ms = options.first_byte_ms,
                                       .head_ms = options.head_deadline_ms,
                                       .head_limit = kHookHeadLimit,
                                       .max_pending = options.max_pending,
                                       .max_serving = options.max_connections,
                                       .drain_ms = options.drain_ms,
                                       .drain_limit = kHookDrainLimit};
  // The callbacks hold their own shares of `sink`, so it lives as long as they do.
  base::serve_loopback_connections(
      {listener.get()}, "zolt-hook", loop, base::http_head_scanner(),
      [port, sink, options](base::LoopbackConnection& connection) {
        serve_hook_request(std::move(connection.fd), port, *sink, options, std::move(connection.buffered));
        return false;
      },
      [port, sink](const base::LoopbackConnection& connection) { return screen_hook_head(connection, port, *sink); });
}

Result<std::uint16_t> start_hook_receiver(std::shared_ptr<terminals::HookSink> sink, HookReceiverOptions options) {
  auto listener = TRY(bind_hook_listener());
  const std::uint16_t port = listener.port;
  // The shared_ptr keeps the lambda copyable, which a directly captured UniqueFd would prevent. If
  // the thread cannot start, the last share goes and the listener is closed.
  auto fd = std::make_shared<base::UniqueFd>(std::move(listener.fd));
  TRY(base::start_thread("zolt-hooks", [fd, port, sink = std::move(sink), options]() mutable {
    hook_accept_loop(std::move(*fd), port, std::move(sink), options);
  }));
  return port;
}

}  // namespace zolt::agents
