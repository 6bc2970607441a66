/*
 * Runs an HTTP endpoint on the loopback interface that hands JSON messages from token-bearing
 * callers to the browser tool host. A complete head is first screened on the gathering thread, so
 * a refusal costs no serving thread; an accepted connection moves to a thread of its own, where
 * the head is checked again, the body read and parsed, and the answer written. Both stages use the
 * same head check and the same host, which is shared between threads.
 */
#include "agent_browser/tool_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "agent_browser/mcp_messages.h"
#include "base/app_error.h"
#include "base/loopback_accept.h"
#include "base/loopback_head.h"
#include "base/loopback_http.h"
#include "base/loopback_reader.h"
#include "base/loopback_request.h"
#include "base/thread.h"

namespace zolt::agent_browser {

namespace {

// The refusal a head earns before its body is read, or the body's length when it may go on.
struct Checked {
  // Views a string literal, so it stays valid after the check returns; a status built at run time
  // would dangle here.
  std::optional<std::string_view> refusal;
  std::string token;
  // Stays 0 until the last check has passed, so it means something only without a refusal.
  std::uint64_t length = 0;
};

// The order of the checks decides which status a caller sees. The token comes before the method: a
// GET on /mcp without a known token gets 401, and only a caller with a known one learns 405.
// Refusals after the token check leave the token filled in, so test the refusal before using the
// other fields.
Checked check_head(const std::vector<std::string>& lines, std::uint16_t port, BrowserToolHost& host) {
  Checked checked;
  const auto refuse = [&](std::string_view status) {
    checked.refusal = status;
    return checked;
  };
  // Calling front() on an empty vector is undefined, so a head without lines is parsed as an empty
  // request line.
  const auto target = base::request_target(lines.empty() ? std::string_view() : std::string_view(lines.front()));
  if (target.path != "/mcp") return refuse("404 Not Found");

  const auto host_value = base::header_value(lines, "host");
  if (!host_value || !base::http_host_is_local(port, *host_value)) return refuse("403 Forbidden");
  // A web page's request always carries an Origin; agents' clients never do.
  if (base::header_value(lines, "origin")) return refuse("403 Forbidden");

  const auto authorization = base::header_value(lines, "authorization");
  const auto token = authorization ? base::http_bearer_token(*authorization) : std::nullopt;
  if (!token || token->empty() || !host.browser_token_known(*token)) return refuse("401 Unauthorized");
  checked.token = *token;

  if (target.method != "POST") return refuse("405 Method Not Allowed");
  // The body is read by its declared length alone, so a transfer encoding is refused even when a
  // Content-Length comes with it.
  if (base::header_value(lines, "transfer-encoding")) return refuse("411 Length Required");
  const auto length = base::declared_length(lines);
  if (length.status == base::LengthStatus::Ambiguous) return refuse("400 Bad Request");
  if (length.status != base::LengthStatus::Given) return refuse("411 Length Required");
  // Judged on the declared length, before any body is read: 1,048,576 bytes pass, 1,048,577 do
  // not.
  if (length.value > kToolBodyLimit) return refuse("413 Content Too Large");
  checked.length = length.value;
  return checked;
}

std::string bare_reply(std::string_view status) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status);
}

}  // namespace

// No body and an empty body differ: the first sends a bare status, the second still announces
// JSON, with length 0.
Result<void> send_http_reply(int connection, std::string_view status, std::optional<std::string_view> body,
                             const BrowserToolServerOptions& options) {
  std::string reply;
  if (body) {
    reply = fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n",
        status, body->size());
    reply.append(*body);
  } else {
    reply = bare_reply(status);
  }
  // Draining matters when the client is still sending, as after a 413: closing a socket with
  // unread input can reset the connection and lose the answer before it is read.
  if (!base::send_reply_and_drain(connection, reply, options.send_deadline_ms, options.drain_ms, kToolDrainLimit)) {
    return std::unexpected(AppError::io(IoError::other("the answer could not be sent")));
  }
  return {};
}

// Owns the connection, so every return closes it. A head or body that cannot be read ends without
// an answer; the other paths try to send exactly one.
void handle_browser_mcp_request(base::UniqueFd connection, std::uint16_t port, BrowserToolHost& host,
                                const BrowserToolServerOptions& options, std::string buffered) {
  const int fd = connection.get();
  const auto reply = [&](std::string_view status, std::optional<std::string_view> body = std::nullopt) {
    (void)send_http_reply(fd, status, body, options);
  };

  // The gathering thread has already taken these bytes off the socket; without them the head would
  // lack its beginning.
  base::DeadlineReader reader(fd, std::move(buffered));
  const base::RequestHead head =
      base::read_request_head(reader, kToolHeadLimit, base::deadline_in(options.head_deadline_ms));
  if (head.outcome == base::HeadOutcome::Failed) return;
  if (head.outcome == base::HeadOutcome::TooLarge) return reply("431 Request Header Fields Too Large");

  // Repeated after the screening because the token and length are needed here, and because a token
  // may have ceased to be known while the request waited for a thread.
  const Checked checked = check_head(head.lines, port, host);
  if (checked.refusal) return reply(*checked.refusal);

  auto body = base::read_request_body(reader, checked.length, base::deadline_in(options.body_deadline_ms));
  if (!body) return;
  const auto message = parse_mcp_body(*body);
  // The raw text can be 1 MiB and is no longer needed, so it is released before a tool call that
  // may take long.
  body.reset();
  if (!message) return reply("400 Bad Request", mcp_parse_error().dump());

  const auto answer = handle_mcp_message(checked.token, *message, host);
  if (!answer) return reply("202 Accepted");
  // With the default handler, dump throws on invalid UTF-8, which text taken from a page may
  // contain; replace substitutes such bytes instead.
  reply("200 OK", answer->dump(-1, ' ', false, SortedJson::error_handler_t::replace));
}

base::LoopbackVerdict screen_browser_mcp_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                              BrowserToolHost& host) {
  return base::screen_http_head(
      connection, kToolHeadLimit,
      [&](const std::vector<std::string>& lines) { return check_head(lines, port, host).refusal; }, bare_reply);
}

Result<BrowserToolListener> bind_browser_tool_listener() {
  auto listener = TRY(base::bind_loopback_listener(128));
  return BrowserToolListener{std::move(listener.fd), listener.port};
}

void serve_browser_mcp(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<BrowserToolHost> host,
                       BrowserToolServerOptions options) {
  const base::LoopbackLoopOptions loop{.first_byte_ms = options.first_byte_ms,
                                       .head_ms = options.head_deadline_ms,
                                       .head_limit = kToolHeadLimit,
                                       .max_pending = options.max_pending,
                                       .max_serving = options.max_connections,
                                       .drain_ms = options.drain_ms,
                                       .drain_limit = kToolDrainLimit};
  base::serve_loopback_connections(
      {listener.get()}, "zolt-browser-call", loop, base::http_head_scanner(),
      [port, host, options](base::LoopbackConnection& connection) {
        handle_browser_mcp_request(std::move(connection.fd), port, *host, options, std::move(connection.buffered));
        return false;
      },
      [port, host](const base::LoopbackConnection& connection) {
        return screen_browser_mcp_head(connection, port, *host);
      });
}

Result<std::uint16_t> start_browser_tool_server(std::shared_ptr<BrowserToolHost> host,
                                                BrowserToolServerOptions options) {
  // Binding happens on the caller's thread, so a failure is returned from here and the port is
  // known before serving begins.
  auto listener = TRY(bind_browser_tool_listener());
  const std::uint16_t port = listener.port;
  // A UniqueFd captured directly would make the closure move-only; the shared pointer keeps it
  // copyable. The thread then moves the descriptor out and becomes its owner.
  auto fd = std::make_shared<base::UniqueFd>(std::move(listener.fd));
  TRY(base::start_thread("zolt-browser-mcp", [fd, port, host = std::move(host), options]() mutable {
    serve_browser_mcp(std::move(*fd), port, std::move(host), options);
  }));
  return port;
}

}  // namespace zolt::agent_browser
