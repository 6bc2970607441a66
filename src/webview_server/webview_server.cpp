/*
 * Answers GET and HEAD requests on loopback sockets with text or file bytes obtained from a
 * handler. The shared loop in base gathers each connection's head; `screen_request` then closes,
 * refuses or admits it on the gathering thread, and an admitted one is parsed again by
 * `serve_request` on a serving thread. There the handler's reply goes through `answer`, and the
 * socket returns to the loop with its unread bytes when it may carry another request. One
 * `Instance` is shared by these threads, filled before they start and not changed afterwards.
 */
#include "webview_server/webview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/loopback_accept.h"
#include "base/loopback_reader.h"
#include "base/pipe_signal.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::webview_server {

namespace {

constexpr std::size_t kHeadLimit = 32'768;
constexpr std::size_t kBufferSize = 8192;
constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

// Shared by the gathering thread and the serving threads without a lock, which holds because
// `webview_server_start` fills it before the thread starts and later code reads it alone.
struct Instance {
  std::uint16_t port = 0;
  std::shared_ptr<const WebviewHandler> handler;
  WebviewMode mode = WebviewMode::SameOrigin;
  WebviewServerOptions options;
};

// `read_head` stores header names in lower case and trimmed, in arrival order, with duplicates
// kept so that `refusal` can count them.
struct RequestHead {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;

  // `name` must be given in lower case, as the stored keys are. With duplicates the first one
  // wins, and the pointer is good while this head lives unchanged.
  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

// Touches A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view text) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A handler may answer with a status not listed here; it gets the generic phrase, since clients go
// by the number.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    default: return "Error";
  }
}

// One connection: its requests' heads read under a deadline through a buffer that keeps early bytes
// of the next request.
class Connection {
 public:
  Connection(base::UniqueFd fd, std::string buffered)
      : m_fd(std::move(fd)), m_reader(m_fd.get(), std::move(buffered)) {}
  int fd() const { return m_fd.get(); }

  // Gives the socket and the bytes of a next request read early back, to wait for that request.
  void hand_back(base::LoopbackConnection& connection) {
    // The reader's leftover bytes must travel with the socket: a client that sent two requests at
    // once would otherwise lose the start of the second. This connection has no descriptor
    // afterwards.
    connection.buffered = m_reader.take_buffered();
    connection.fd = std::move(m_fd);
  }

  // The next request head, complete before `deadline`; nothing at a clean end of the stream or on any
  // failure.
  std::optional<RequestHead> read_head(base::DeadlineClock::time_point deadline) {
    std::size_t head_bytes = 0;
    std::vector<std::string> lines;
    while (true) {
      // The budget shrinks with each line, so the limit covers the head as a whole: after 2,000
      // bytes of lines the next one may take 30,768. Skipped blank lines count too.
      base::ReadLine read = m_reader.read_line(kHeadLimit - head_bytes, deadline);
      // A line cut by the limit, the end of the stream (quiet before a first line) or the deadline.
      if (read.status != base::LineStatus::Line) return std::nullopt;
      std::string& line = read.text;
      head_bytes += line.size();
      if (!base::is_valid_utf8(line)) return std::nullopt;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      // Blank lines before the request line are skipped, and the first one after it ends the head.
      // `webview_head_scanner` must keep the same rule, or the loop would hand over heads that
      // this method sees as cut short.
      if (line.empty()) {
        if (lines.empty()) continue;
        break;
      }
      lines.push_back(std::move(line));
    }
    RequestHead head;
    // The loop above is left by `break` with at least one line stored, so `front()` is valid here.
    const std::string& first = lines.front();
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    // Cuts the request line at single spaces into method, target and version. "GET /" runs out
    // before the third piece and fails; a doubled space yields an empty target and pushes the real
    // one into the version, which the check below rejects. Anything after a third space is
    // ignored.
    for (int i = 0; i < 3; ++i) {
      if (pos > first.size()) return std::nullopt;
      std::size_t space = first.find(' ', pos);
      if (space == std::string::npos) space = first.size();
      pieces.emplace_back(std::string_view(first).substr(pos, space - pos));
      pos = space + 1;
    }
    head.method = pieces[0];
    head.target = pieces[1];
    head.version = pieces[2];
    // Each HTTP/1.x version passes here, and `serve_request` keeps the connection open for 1.1
    // alone. Other versions count as an unreadable head, which is closed without an answer.
    if (head.version.size() < 7 || !head.version.starts_with("HTTP/1.")) return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::size_t colon = lines[i].find(':');
      // A line without a colon is dropped and the rest of the head still counts. Splitting at the
      // first colon keeps later ones in the value, as in "Host: a.localhost:8080".
      if (colon == std::string::npos) continue;
      head.headers.emplace_back(ascii_lower(trim(std::string_view(lines[i]).substr(0, colon))),
                                std::string(trim(std::string_view(lines[i]).substr(colon + 1))));
    }
    return head;
  }

  // `send` may take part of the bytes, so the loop goes on with the rest. When the send timeout
  // set in `serve_request` runs out, the call fails with an errno other than EINTR and the answer
  // is given up.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  // Must stay declared before `m_reader`, which is built from this descriptor; members are
  // initialised in declaration order.
  base::UniqueFd m_fd;
  base::DeadlineReader m_reader;
};

// Takes plain decimal digits after at most one plus sign. A minus sign, trailing characters, or a
// value beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The single range of a "range" header against a file of `size` bytes: (start, end) inclusive, nothing
// when not satisfiable. `whole` is set when the header is to be ignored.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value, std::uint64_t size,
                                                                   bool& whole) {
  value = trim(value);
  whole = false;
  // Another unit or a list of several ranges makes the header ignored, so the whole file is sent.
  // Past this point a result of nothing means 416.
  if (value.size() < 6 || !value.starts_with("bytes=") || value.substr(6).find(',') != std::string_view::npos) {
    whole = true;
    return std::nullopt;
  }
  const std::string_view spec = value.substr(6);
  const std::size_t dash = spec.find('-');
  // An empty file has no byte to name, and leaving here also keeps `size - 1` below from wrapping
  // round.
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  const std::string_view first = trim(spec.substr(0, dash));
  const std::string_view last = trim(spec.substr(dash + 1));
  if (!first.empty()) {
    const auto start = parse_number(first);
    if (!start) return std::nullopt;
    // The end defaults to the last byte and is clamped to it: for 1,000 bytes, "bytes=990-2000"
    // gives (990, 999), and "bytes=990-" gives the same. A start past the end, as in
    // "bytes=1000-", is not satisfiable.
    std::uint64_t end = size - 1;
    if (!last.empty()) {
      const auto given = parse_number(last);
      if (!given) return std::nullopt;
      end = std::min(*given, end);
    }
    if (*start > end) return std::nullopt;
    return std::pair{*start, end};
  }
  // With no start, the number counts bytes from the end: "bytes=-500" of 1,000 gives (500, 999),
  // while of 200 bytes it gives all of them, (0, 199). A bare "-" has no number and is not
  // satisfiable.
  const auto suffix = parse_number(last);
  if (!suffix || *suffix == 0) return std::nullopt;
  return std::pair{*suffix > size ? 0 : size - *suffix, size - 1};
}

// Cross-origin replies may be read by any origin, but a reply opened as a document is sandboxed
// and may load nothing. Each header ends with its own line break, as `head_text` needs.
std::string mode_headers(WebviewMode mode) {
  if (mode == WebviewMode::SameOrigin) return "Cross-Origin-Resource-Policy: same-origin\r\n";
  return "Cross-Origin-Resource-Policy: cross-origin\r\nAccess-Control-Allow-Origin: *\r\n"
         "Content-Security-Policy: sandbox; default-src 'none'\r\nX-Content-Type-Options: nosniff\r\n";
}

// `extra` is pasted in as it is, so it must be empty or whole header lines each ending in CRLF.
// `length` is the body's size even for HEAD, where no body follows.
std::string head_text(std::uint16_t status, std::string_view content_type, std::uint64_t length,
                      std::string_view extra, bool close) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n{}"
                     "Connection: {}\r\n\r\n",
                     status, reason_phrase(status), content_type, length, extra, close ? "close" : "keep-alive");
}

bool send_text(Connection& conn, std::uint16_t status, std::string_view content_type, std::string_view body,
               const std::string& extra, bool close, bool head_only) {
  if (!conn.write_all(head_text(status, content_type, body.size(), extra, close))) return false;
  return head_only || conn.write_all(body);
}

// Streams `count` bytes of `fd` from `offset`; false when the file runs short or a copy fails.
bool send_file_bytes(Connection& conn, int fd, std::uint64_t offset, std::uint64_t count) {
  // `sendfile` and `pread` both work from this position and leave the descriptor's own offset
  // alone, so threads can share one opened file. `sendfile` also advances it, so the fallback
  // below resumes at the first unsent byte.
  off_t position = static_cast<off_t>(offset);
  while (count > 0) {
    const ssize_t n = ::sendfile(conn.fd(), fd, &position, static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break;  // fall back to reading below
    // Zero means the file ended before the promised length. The head is already out, so the caller
    // has to drop the connection: the client would take later bytes for the missing ones.
    if (n <= 0) return false;
    count -= static_cast<std::uint64_t>(n);
  }
  char buffer[kBufferSize];
  while (count > 0) {
    const ssize_t n = ::pread(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer)), position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!conn.write_all(std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    position += n;
    count -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// False means that the answer did not go out whole and the connection cannot be used again. True
// also covers refusals such as 404 and 416, after which it may stay open.
bool answer(Connection& conn, const Instance& instance, const RequestHead& request, const WebviewReply& reply,
            bool close) {
  const bool head_only = request.method == "HEAD";
  std::string extra = mode_headers(instance.mode);
  if (const auto* text = std::get_if<std::string>(&reply.body)) {
    return send_text(conn, reply.status, reply.content_type, *text, extra, close, head_only);
  }
  const auto& file = std::get<WebviewFileBody>(reply.body);
  std::uint16_t status = reply.status;
  std::uint64_t offset = 0;
  std::uint64_t count = file.length;
  std::string ranged = extra + "Accept-Ranges: bytes\r\n";
  if (const std::string* range = request.header("range")) {
    bool whole = false;
    const auto span = parse_range(*range, file.length, whole);
    if (span) {
      ranged += fmt::format("Content-Range: bytes {}-{}/{}\r\n", span->first, span->second, file.length);
      status = 206;
      offset = span->first;
      // Both ends are inclusive, hence the one added: (990, 999) is 10 bytes.
      count = span->second - span->first + 1;
    } else if (!whole) {
      ranged += fmt::format("Content-Range: bytes */{}\r\n", file.length);
      return conn.write_all(head_text(416, kTextPlain, 0, ranged, close));
    }
  }
  // Declared outside the branch so that a file opened here stays open until its bytes are sent; a
  // descriptor supplied by the handler is borrowed and not closed here.
  base::UniqueFd own;
  if (!file.opened) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (file.no_follow ? O_NOFOLLOW : 0);
    // Opened before any head is written, while a failure can still become a 404. With `no_follow`,
    // a path whose last part is a symbolic link fails here as well.
    own.reset(::open(file.path.c_str(), flags));
    if (!own) return send_text(conn, 404, kTextPlain, "cannot read", extra, close, head_only);
  }
  const int fd = file.opened ? file.opened->get() : own.get();
  if (!conn.write_all(head_text(status, reply.content_type, count, ranged, close))) return false;
  if (head_only) return true;
  return send_file_bytes(conn, fd, offset, count);
}

// The label of a host "label.localhost:port", or nothing.
std::optional<std::string> host_label(const RequestHead& request, std::uint16_t port) {
  const std::string* host = request.header("host");
  if (!host) return std::nullopt;
  // For port 8080, "Abc.localhost:8080" gives "abc". A missing or different port, a bare
  // "localhost:8080" and a two-part label such as "a.b.localhost:8080" give nothing, which
  // `refusal` turns into a 421.
  std::string value = ascii_lower(*host);
  const std::string port_suffix = fmt::format(":{}", port);
  if (!value.ends_with(port_suffix)) return std::nullopt;
  value.resize(value.size() - port_suffix.size());
  constexpr std::string_view kLocalhost = ".localhost";
  if (!value.ends_with(kLocalhost)) return std::nullopt;
  value.resize(value.size() - kLocalhost.size());
  if (value.empty() || value.find('.') != std::string::npos) return std::nullopt;
  return value;
}

// The refusal a request earns by its head alone, or nothing when the handler is to answer it.
std::optional<WebviewReply> refusal(const Instance& instance, const RequestHead& request) {
  // Two lengths, or one with a sign, are read differently by different parsers: never guessed at.
  std::size_t lengths = 0;
  for (const auto& [key, value] : request.headers) {
    if (key != "content-length") continue;
    ++lengths;
    // Jumping to two makes a single malformed value, such as "+5" or an empty one, fail the same
    // test as a repeated header.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) lengths = 2;
  }
  if (lengths > 1) return WebviewReply{400, std::string(kTextPlain), std::string("bad Content-Length")};
  if (request.method != "GET" && request.method != "HEAD") {
    return WebviewReply{405, std::string(kTextPlain), std::string("only GET and HEAD")};
  }
  // `serve_request` dereferences `host_label` without checking it and relies on this test having
  // passed.
  if (!host_label(request, instance.port)) {
    return WebviewReply{421, std::string(kTextPlain), std::string("not a webview of ZOLTMIRVA")};
  }
  return std::nullopt;
}

// On the gathering thread: a head that cannot be read is closed and a refusal answered (and the
// connection closed), so neither holds a serving thread.
base::LoopbackVerdict screen_request(const Instance& instance, const base::LoopbackConnection& connection) {
  // Parses a copy of the buffered bytes with no socket behind it, so the connection keeps its
  // bytes for the serving thread. The deadline is already due, so there is no time to wait for
  // more input.
  Connection probe(base::UniqueFd(), connection.buffered);
  const auto request = probe.read_head(base::DeadlineClock::now());
  if (!request) return base::LoopbackVerdict::close();
  const auto refused = refusal(instance, *request);
  if (!refused) return base::LoopbackVerdict::serve();
  // `refusal` builds text bodies alone, so this `get` cannot throw; a file body there would break
  // it.
  const auto& body = std::get<std::string>(refused->body);
  std::string reply = head_text(refused->status, refused->content_type, body.size(), mode_headers(instance.mode), true);
  if (request->method != "HEAD") reply += body;
  return base::LoopbackVerdict::answer(std::move(reply));
}

// Answers one request whose head has arrived; true when the connection stays open for a next one.
bool serve_request(const Instance& instance, Connection& conn) {
  // A client that stops reading its answer cannot hold the connection for ever either.
  timeval timeout{};
  // Split into seconds and microseconds: 1,500 ms becomes 1 s and 500,000 µs. A zero timeout would
  // mean that sends wait without limit.
  timeout.tv_sec = instance.options.receive_timeout_ms / 1000;
  timeout.tv_usec = static_cast<suseconds_t>((instance.options.receive_timeout_ms % 1000) * 1000);
  if (::setsockopt(conn.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return false;
  // The head is already buffered; the deadline only covers a reader that finds it cut short.
  const auto request = conn.read_head(base::deadline_in(instance.options.head_deadline_ms));
  if (!request) return false;
  bool close = request->version != "HTTP/1.1";
  if (const std::string* connection = request->header("connection"); connection && ascii_lower(*connection) == "close") {
    close = true;
  }
  // Request bodies are not read. Were the connection kept, the body's bytes would be parsed as the
  // next request head, so a non-zero length or a transfer encoding closes it after the answer.
  if (const std::string* length = request->header("content-length"); length && *length != "0") close = true;
  if (request->header("transfer-encoding")) close = true;

  WebviewReply reply;
  if (auto refused = refusal(instance, *request)) {
    reply = std::move(*refused);
    close = true;
  } else {
    const std::string_view target = request->target;
    // The handler sees the path without query or fragment: "/a.js?v=2" becomes "/a.js". With
    // neither present, `cut` is `npos` and the whole target is passed.
    const std::size_t cut = target.find_first_of("?#");
    // Both arguments are views, the label into a temporary that ends with this statement, so a
    // handler must copy what it wants to keep.
    reply = (*instance.handler)(*host_label(*request, instance.port), target.substr(0, cut));
  }
  return answer(conn, instance, *request, reply, close) && !close;
}

// A head ends at the first empty line after a non-empty one; empty lines before it are skipped.
base::HeadScannerFactory webview_head_scanner() {
  // The flag lives inside the lambda, hence `mutable`, and goes from false to true at the first
  // non-empty line.
  return base::line_head_scanner([seen_request_line = false](std::string_view line) mutable {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) {
      seen_request_line = true;
      return false;
    }
    return seen_request_line;
  });
}

void serve_listeners(const std::shared_ptr<Instance>& instance, const std::vector<int>& listeners) {
  const base::LoopbackLoopOptions loop{.first_byte_ms = instance->options.first_byte_ms,
                                       .head_ms = instance->options.head_deadline_ms,
                                       .idle_ms = instance->options.receive_timeout_ms,
                                       .head_limit = kHeadLimit + 1,
                                       .max_pending = instance->options.max_pending,
                                       .max_serving = instance->options.max_connections};
  base::serve_loopback_connections(listeners, "webview-http-conn", loop, webview_head_scanner(),
                                   [instance](base::LoopbackConnection& connection) {
                                     // sendfile has no MSG_NOSIGNAL: a client that went away mid-answer
                                     // must cost only this connection.
                                     base::block_pipe_signal_in_this_thread();
                                     // Takes the socket and its early bytes out of the loop's
                                     // record. Unless `hand_back` returns them, the socket closes
                                     // when `conn` goes out of scope, so the value returned must
                                     // agree with whether that was called.
                                     Connection conn(std::move(connection.fd), std::move(connection.buffered));
                                     const bool keep = serve_request(*instance, conn);
                                     if (keep) conn.hand_back(connection);
                                     return keep;
                                   },
                                   [instance](const base::LoopbackConnection& connection) {
                                     return screen_request(*instance, connection);
                                   });
}

// `err` is written on failure alone, and the result is then empty. Port 0 lets the kernel choose a
// free one.
base::UniqueFd bind_listener(int family, std::uint16_t port, int& err) {
  base::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    err = errno;
    return fd;
  }
  int result = -1;
  if (family == AF_INET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    // Keeps this socket to IPv6, leaving IPv4 on the same port to the other listener.
    const int only_v6 = 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    result = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (result != 0 || ::listen(fd.get(), 128) != 0) {
    // `errno` is saved before `fd` is destroyed, because closing the socket may overwrite it.
    err = errno;
    return base::UniqueFd();
  }
  return fd;
}

}  // namespace

Result<std::uint16_t> webview_server_start(std::shared_ptr<const WebviewHandler> handler, WebviewMode mode,
                                           WebviewServerOptions options) {
  int err = 0;
  auto v4 = std::make_shared<base::UniqueFd>(bind_listener(AF_INET, 0, err));
  if (!*v4) return std::unexpected(AppError::io(IoError::from_errno(err)));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // The port was left to the kernel, so it is read back here; the IPv6 listener and the check in
  // `host_label` both need the real number.
  if (::getsockname(v4->get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return std::unexpected(AppError::io(IoError::from_errno(errno)));
  }
  auto instance = std::make_shared<Instance>();
  instance->port = ntohs(bound.sin_port);
  instance->handler = std::move(handler);
  instance->mode = mode;
  instance->options = options;
  // Both listeners share one gathering thread, so the limits hold for the instance as a whole.
  auto v6 = std::make_shared<base::UniqueFd>(bind_listener(AF_INET6, instance->port, err));
  std::vector<int> listeners{v4->get()};
  // Failure to bind IPv6 is not an error: the server then runs on IPv4 alone.
  if (*v6) listeners.push_back(v6->get());
  // The list holds bare descriptor numbers, so the thread captures `v4` and `v6` to keep the
  // sockets open while it runs. Both already listen, so a client may connect as soon as the port
  // is returned and waits in the backlog until the thread accepts it.
  if (auto started = base::start_thread("webview-http", [instance, v4, v6, listeners] { serve_listeners(instance, listeners); });
      !started) {
    return std::unexpected(started.error());
  }
  return instance->port;
}

}  // namespace zolt::webview_server
