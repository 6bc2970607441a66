/*
 * Carries both ends of the hand-over between two starts on one data directory: the running process
 * listens on loopback and publishes its port, token and pid, and a later start reads them and
 * sends one JSON line. That line is first screened on the gathering thread, then read and answered
 * on the serving side, which raises the main window, emits the path as an event and replies "ok".
 * Any other outcome makes the knocking side report false, so its caller carries on with its own
 * start. A process-wide closing flag, cleared when the listener starts and set on release, turns
 * the answer into "closing".
 */
#include "core/single_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "base/atomic_file.h"
#include "base/json_strict.h"
#include "base/loopback_accept.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/loopback_http.h"
#include "base/loopback_reader.h"
#include "platform/events.h"

namespace zolt::core {

namespace {

// The gathering loop, the screening and the line reader share this limit and must agree on it: the
// screening takes this many bytes without a newline as a complete line.
constexpr std::size_t kMaxKnockBytes = 65'536;
// Ample for the two replies the serving side sends, "ok" and "closing", each with its newline.
constexpr std::size_t kMaxReplyBytes = 64;

// Atomic because the threads that start and release the instance write it while serving threads
// read it.
std::atomic<bool> g_instance_closing{false};

std::string instance_path(const std::string& data_dir) { return data_dir + "/instance.json"; }

// Splits milliseconds into the seconds and microseconds a timeval needs: 1500 becomes 1 s and
// 500000 µs. The limits apply to each single recv or send, not to the exchange as a whole.
void set_timeouts(int fd, int receive_ms, int send_ms) {
  timeval receive{receive_ms / 1000, (receive_ms % 1000) * 1000};
  timeval send{send_ms / 1000, (send_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // closed into an error return; without it SIGPIPE could end the process.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the first newline, at most `limit` bytes (newline included); the newline is dropped.
// Nothing on an error, a time-out or invalid UTF-8.
std::optional<std::string> read_line(int fd, std::size_t limit) {
  std::string line;
  char buffer[8192];
  while (line.size() < limit) {
    // Peeks first and then consumes only up to the newline, so bytes after the line stay in the
    // socket. With "ok\nxy" waiting, the peek sees five bytes and the second recv takes three.
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, limit - line.size()), MSG_PEEK);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // The end of the stream is no error here: what came before it is returned, possibly an empty
    // line.
    if (got == 0) break;
    const auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(got)));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - buffer) + 1 : static_cast<std::size_t>(got);
    const ssize_t consumed = ::recv(fd, buffer, take, 0);
    if (consumed <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(consumed));
    if (newline) break;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!base::is_valid_utf8(line)) return std::nullopt;
  return line;
}

// Strips ASCII white space only. The result is a view into the caller's text, so that text must
// outlive it.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> read_instance_text(const std::string& data_dir) {
  auto text = base::read_file(instance_path(data_dir));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The knock line: the first line, or the first `kMaxKnockBytes` of a longer one, or what came before
// the end of the stream; nothing on an error, the deadline or invalid UTF-8.
std::optional<std::string> read_knock_line(int fd, std::string buffered, base::DeadlineClock::time_point deadline) {
  base::DeadlineReader reader(fd, std::move(buffered));
  base::ReadLine read = reader.read_line(kMaxKnockBytes, deadline);
  if (read.status == base::LineStatus::Failed) return std::nullopt;
  // Only a complete line still carries its newline; text cut by the limit or the end of the stream
  // must keep its last byte.
  if (read.status == base::LineStatus::Line) read.text.pop_back();
  if (!base::is_valid_utf8(read.text)) return std::nullopt;
  return std::move(read.text);
}

void serve_connection(int fd, std::string buffered, const std::string& token, InstanceHost& host,
                      std::int64_t deadline_ms) {
  const auto deadline = base::deadline_in(deadline_ms);
  const auto line = read_knock_line(fd, std::move(buffered), deadline);
  if (!line) return;
  const auto knock = parse_knock(trim(*line));
  // The token is checked before the closing flag and the window, so a knock without the right one
  // learns nothing about either and gets no reply.
  if (!knock || !base::tokens_equal(knock->token, token)) return;
  // "closing" is not the "ok" the other start looks for, so that start does not count as handed
  // over and goes on by itself.
  if (g_instance_closing.load() || !host.has_main_window()) {
    base::send_before(fd, "closing\n", deadline);
    return;
  }
  host.leave_background();
  // A missing or blank path still brings the window back, only without an event. Trimming serves
  // the test alone: the path is emitted as it was sent.
  if (knock->path && !trim(*knock->path).empty()) platform::emit_event("app-open-path", Json(*knock->path));
  base::send_before(fd, "ok\n", deadline);
}

// A knock with a wrong token or an unreadable line is closed on the gathering thread, without a reply
// and without a serving thread; one whose line is not whole yet (cut by the end of the stream) is left
// to the serving side, which reads it as before.
base::LoopbackVerdict screen_knock(const base::LoopbackConnection& connection, const std::string& token) {
  const std::string& bytes = connection.buffered;
  if (bytes.find('\n') == std::string::npos && bytes.size() < kMaxKnockBytes) return base::LoopbackVerdict::serve();
  // The check above guarantees a newline or a full limit of bytes in the buffer, so the reader can
  // finish from memory; that is why no descriptor (-1) and an already expired deadline are enough.
  // The connection is const here and its bytes are copied, leaving the buffer whole for the
  // serving side.
  const auto line = read_knock_line(-1, bytes, base::DeadlineClock::now());
  if (!line) return base::LoopbackVerdict::close();
  const auto knock = parse_knock(trim(*line));
  if (!knock || !base::tokens_equal(knock->token, token)) return base::LoopbackVerdict::close();
  return base::LoopbackVerdict::serve();
}

void listen_for_second_starts(base::UniqueFd listener, std::string token, std::shared_ptr<InstanceHost> host,
                              InstanceListenerOptions options) {
  // The knock line is gathered with every other connection's on this thread, under one deadline for
  // the whole line: a client that trickles its knock is cut off with it and holds no thread meanwhile.
  const base::LoopbackLoopOptions loop{.first_byte_ms = options.first_byte_ms,
                                       .head_ms = options.exchange_deadline_ms,
                                       .head_limit = kMaxKnockBytes,
                                       .max_pending = options.max_pending,
                                       .max_serving = options.max_serving};
  base::serve_loopback_connections(
      {listener.get()}, "zolt-instance-conn", loop, base::line_head_scanner([](std::string_view) { return true; }),
      [token, host, deadline_ms = options.exchange_deadline_ms](base::LoopbackConnection& connection) {
        serve_connection(connection.fd.get(), std::move(connection.buffered), token, *host, deadline_ms);
        return false;
      },
      [token](const base::LoopbackConnection& connection) { return screen_knock(connection, token); });
}

}  // namespace

std::optional<InstanceFile> parse_instance_file(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which fails the object
  // test below like any other non-object.
  const Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto port = value.find("port");
  const auto token = value.find("token");
  const auto pid = value.find("pid");
  if (port == value.end() || token == value.end() || pid == value.end()) return std::nullopt;
  // The unsigned test refuses negative numbers and fractions, and the range test must come before
  // the narrowing cast: 65536 would otherwise become port 0. The pid is held to 32 bits in the
  // same way.
  if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 65535) return std::nullopt;
  if (!token->is_string() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  return InstanceFile{static_cast<std::uint16_t>(port->get<std::uint64_t>()), token->get<std::string>(),
                      static_cast<std::uint32_t>(pid->get<std::uint64_t>())};
}

std::string serialize_instance_file(const InstanceFile& instance) {
  return Json{{"port", instance.port}, {"token", instance.token}, {"pid", instance.pid}}.dump();
}

std::optional<Knock> parse_knock(std::string_view line) {
  const auto value = base::parse_json_strict(line);
  if (!value || !value->is_object()) return std::nullopt;
  const auto token = value->find("token");
  if (token == value->end() || !token->is_string()) return std::nullopt;
  Knock knock{token->get<std::string>(), std::nullopt};
  const auto path = value->find("path");
  // An explicit null counts as no path, which is the form serialize_knock writes; any other
  // non-string refuses the whole knock.
  if (path != value->end() && !path->is_null()) {
    if (!path->is_string()) return std::nullopt;
    knock.path = path->get<std::string>();
  }
  return knock;
}

std::string serialize_knock(const Knock& knock) {
  // The replace handler puts U+FFFD in place of bytes that are not UTF-8, where the default
  // handler would throw. Newlines inside a path are escaped by the dump, so the one appended at
  // the end is the only raw newline and marks the end of the knock.
  return Json{{"token", knock.token}, {"path", knock.path ? Json(*knock.path) : Json()}}.dump(
             -1, ' ', false, Json::error_handler_t::replace) +
         "\n";
}

bool knock_running_instance(const std::string& data_dir, const std::optional<std::string>& open_path) {
  const auto text = read_instance_text(data_dir);
  if (!text) return false;
  const auto instance = parse_instance_file(*text);
  // A file naming this very pid cannot belong to another running process; it can be left over from
  // an earlier one whose pid was used again.
  if (!instance || instance->pid == static_cast<std::uint32_t>(::getpid())) return false;

  // Non-blocking so that the connect can be limited to the 500 ms of the poll below.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(instance->port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd entry{fd.get(), POLLOUT, 0};
    if (::poll(&entry, 1, 500) != 1) return false;
    // A socket also becomes writable when the connect has failed, so the real outcome has to be
    // read from SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // These time-outs work only because the socket was just put back into blocking mode; otherwise
  // recv would fail at once while the reply is still on its way. The 5 s for the reply exceed the
  // listener's default exchange deadline of 2 s.
  set_timeouts(fd.get(), 5000, 2000);
  if (!write_all(fd.get(), serialize_knock(Knock{instance->token, open_path}))) return false;
  const auto reply = read_line(fd.get(), kMaxReplyBytes);
  // True only for an explicit "ok". A time-out, a connection closed without a reply and "closing"
  // all give false.
  return reply && trim(*reply) == "ok";
}

std::optional<std::uint16_t> start_instance_listener(const std::string& data_dir, std::shared_ptr<InstanceHost> host,
                                                     InstanceListenerOptions options) {
  // Undoes an earlier release in the same process; otherwise each valid knock would still be
  // answered "closing".
  g_instance_closing.store(false);
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 128) != 0) {
    std::fprintf(stderr, "zolt: no listener for a second start: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  // The address was bound with port 0, so the kernel chose a free port, and only getsockname tells
  // which.
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  const std::uint16_t port = ntohs(address.sin_port);
  const std::string token = base::new_loopback_token();

  const std::string path = instance_path(data_dir);
  const InstanceFile instance{port, token, static_cast<std::uint32_t>(::getpid())};
  // The file holds the token, so only its owner may read it. The pid in the temporary name keeps
  // two processes from writing the same one: pid 4242 uses "instance.json.4242". Publishing comes
  // after listen, so a start that reads the file finds a port that already queues connections.
  base::AtomicWriteOptions write_options{.mode = 0600, .temp_path = path + "." + std::to_string(::getpid())};
  if (auto written = base::write_file_atomically(path, serialize_instance_file(instance), write_options); !written) {
    std::fprintf(stderr, "zolt: cannot write %s: %s\n", path.c_str(), app_error_message(written.error()).c_str());
    return std::nullopt;
  }
  (void)base::start_thread("zolt-instance", [listener = std::make_shared<base::UniqueFd>(std::move(listener)),
                                             token, host, options]() mutable {
    // Moves the descriptor out of its shared holder, so the listening function owns the socket
    // from here on.
    listen_for_second_starts(std::move(*listener), token, host, options);
  });
  return port;
}

// The flag goes up before the file is touched, so a knock that arrives during the removal is
// already answered "closing". shut_down calls this first and lets the data directory's lock go
// last; a start in between is not taken over and waits for that lock instead.
void release_instance(const std::string& data_dir) {
  g_instance_closing.store(true);
  const auto text = read_instance_text(data_dir);
  if (!text) return;
  const auto instance = parse_instance_file(*text);
  // The pid test leaves a file in place that another process has since published.
  if (instance && instance->pid == static_cast<std::uint32_t>(::getpid())) ::unlink(instance_path(data_dir).c_str());
}

bool instance_closing() { return g_instance_closing.load(); }

}  // namespace zolt::core
