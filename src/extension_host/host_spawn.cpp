/*
 * Starts the extension host as a Node.js child process and puts it in the slot once it has proved
 * itself. The child gets a loopback port and a fresh token through its environment, connects back
 * and sends the token in its first framed message. Two threads read its printed output from the
 * start, while the connection's writer and reader threads start only after the handshake. These
 * threads and the caller's event pump are tied together by one shared sink. A failure after the
 * spawn kills the host before the error is returned.
 */
#include "extension_host/host_spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "base/loopback_heads.h"
#include "base/loopback_http.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "extension_host/host_threads.h"
#include "extension_host/node_check.h"
#include "lsp/buffered_fd_reader.h"
#include "lsp/framed_message.h"

namespace zolt::extension_host {

namespace {

// How long a failed start waits for the rest of the host's standard error after killing it.
constexpr std::int64_t kErrorDrainMs = 1000;

AppError system_error(int err) {
  return AppError::io(IoError::from_errno(err));
}

// stat follows links, so a link to a regular file passes.
bool is_regular_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Replaces or adds NAME=value in `env`.
void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // The "=" belongs to the prefix, so setting "PORT" does not overwrite an entry "PORT_MAX=1".
  const std::string prefix = name + "=";
  for (auto& entry : env) {
    if (entry.starts_with(prefix)) {
      entry = prefix + value;
      return;
    }
  }
  env.push_back(prefix + value);
}

struct Listener {
  base::UniqueFd fd;
  std::uint16_t port = 0;
};

Result<Listener> open_listener() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(system_error(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below for the child's
  // environment.
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(system_error(errno));
  }
  if (::listen(fd.get(), 8) != 0) return std::unexpected(system_error(errno));
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(system_error(errno));
  }
  return Listener{std::move(fd), ntohs(address.sin_port)};
}

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

Result<void> set_read_timeout(int fd, std::int64_t ms) {
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500,000 us. A value of
  // 0 means no time-out at all, which is how the handshake's limit is lifted later.
  timeval value{};
  value.tv_sec = static_cast<time_t>(ms / 1000);
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
    return std::unexpected(system_error(errno));
  }
  return {};
}

// Whether the first message of a connection is a JSON object whose "token" is ours. The message is
// capped at a few KiB before anything is parsed, and the comparison takes the same time for every
// token of the right length.
bool handshake_ok(lsp::BufferedFdReader& reader, const std::string& token, const ExtHostLimits& limits) {
  auto message = lsp::read_framed_message(reader, limits.handshake_max_body, limits.handshake_max_head);
  if (!message || !*message) return false;
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so is refused on the next line.
  const Json parsed = Json::parse(**message, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto found = parsed.find("token");
  if (found == parsed.end() || !found->is_string()) return false;
  return base::tokens_equal(found->get_ref<const std::string&>(), token);
}

std::string exit_status_text(const base::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("signal: {}", status.signal);
  return fmt::format("exit status: {}", status.code);
}

// A handshake-accepted connection and the reader that may already hold bytes behind the handshake.
struct Connected {
  std::shared_ptr<base::UniqueFd> connection;
  lsp::BufferedFdReader reader;
};

// The handshake is one framed message: header lines up to a blank one once a Content-Length has been
// seen, then that many bytes. A length above the limit completes it at once, to be refused unread.
class HandshakeScanner final : public base::HeadScanner {
 public:
  explicit HandshakeScanner(std::size_t max_body) : m_max_body(max_body) {}

  bool complete(std::string_view bytes) override {
    // The offsets kept between calls are positions from the start of the connection's data, so
    // `bytes` must hold everything received so far, not just the latest piece. For
    // "Content-Length: 5" and a blank line, both ended by CR LF, the body starts at 21 and the
    // message is complete at 26 bytes.
    if (m_body_start) return bytes.size() - *m_body_start >= m_length.value_or(0);
    while (true) {
      const std::size_t newline = bytes.find('\n', m_line_start);
      // The line start is left where it is, so the next call looks at the unfinished line again
      // from its beginning.
      if (newline == std::string_view::npos) return false;
      std::string_view line = bytes.substr(m_line_start, newline - m_line_start);
      m_line_start = newline + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty()) {
        // A blank line before any length does not end the header; the scan goes on with the next
        // line.
        if (!m_length) continue;
        if (*m_length > m_max_body) return true;
        m_body_start = m_line_start;
        return bytes.size() - *m_body_start >= *m_length;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The name was trimmed and lower-cased above, so the spelling of the header does not matter.
      // If the header is repeated, the last one counts.
      if (name == "content-length") m_length = lsp::parse_content_length(line.substr(colon + 1));
    }
  }

 private:
  std::size_t m_max_body;
  std::size_t m_line_start = 0;
  std::optional<std::size_t> m_length;
  std::optional<std::size_t> m_body_start;
};

Result<Connected> await_handshake(ExtHostProcess& host, Listener& listener, const std::string& token,
                                  const ExtHostLimits& limits, std::int64_t started_ms) {
  // Counted from the start of the process, so the time spent on setting up the pipes and their
  // threads is part of the limit.
  const std::int64_t deadline = started_ms + limits.connect_timeout_ms;
  // Every connection's handshake is read at once, so a few that connect and stall cannot use up the
  // time the host has to connect.
  base::PendingHeads pending(
      base::LoopbackLoopOptions{.first_byte_ms = limits.handshake_first_byte_ms,
                                .head_ms = limits.handshake_read_timeout_ms,
                                .head_limit = limits.handshake_max_head + limits.handshake_max_body + 1,
                                .max_pending = limits.handshake_max_pending},
      [max_body = limits.handshake_max_body] { return std::make_unique<HandshakeScanner>(max_body); });
  if (!pending.usable()) return std::unexpected(system_error(errno));
  pending.add_listener(listener.fd.get());
  while (true) {
    if (base::monotonic_ms() >= deadline) {
      return std::unexpected(AppError::internal("the extension host did not connect in time"));
    }
    // A wait of 0 makes this a single look, so a host that dies early is reported at once and not
    // after the whole connect time-out.
    if (exthost_wait_exited(host, 0)) {
      std::lock_guard lock(host.child_lock);
      // Children the host left in its group are killed before wait() collects the exit. After that
      // the group id could be reused by strangers.
      if (host.process_group && !host.child->reaped()) ::kill(-*host.process_group, SIGKILL);
      const auto status = host.child->wait();
      return std::unexpected(
          AppError::internal(fmt::format("the extension host exited at start ({})", exit_status_text(status))));
    }
    // The short step brings the loop back often enough to check the deadline and the host's exit
    // even when no connection arrives.
    for (auto& ready : pending.step(std::chrono::milliseconds(15))) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      if (::getpeername(ready.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
      if (!is_loopback_peer(peer)) continue;
      // The whole message is normally here; the time-out covers one that was cut short.
      TRY(set_read_timeout(ready.fd.get(), limits.handshake_read_timeout_ms));
      lsp::BufferedFdReader reader(ready.fd.get(), lsp::kReadBufferBytes);
      // The scanner has already taken these bytes off the socket. Without handing them over, the
      // reader would wait for a handshake that has been consumed.
      reader.preload(ready.buffered);
      // A wrong or malformed token costs only this connection; the loop keeps waiting for the
      // right one until the deadline.
      if (!handshake_ok(reader, token, limits)) continue;
      // From here on the host may stay silent for as long as it likes, so the handshake's read
      // time-out must not remain on the socket.
      TRY(set_read_timeout(ready.fd.get(), 0));
      auto connection = std::make_shared<base::UniqueFd>(std::move(ready.fd));
      return Connected{std::move(connection), std::move(reader)};
    }
    if (!pending.listening()) return std::unexpected(system_error(EBADF));
  }
}

// Ends a host whose start failed and adds what it wrote on standard error to the error.
AppError fail_start(ExtHostProcess& host, const std::shared_ptr<StartErrors>& errors, AppError error) {
  // The kill comes before the text is collected, because a living host could keep its standard
  // error open and use up the whole drain time.
  exthost_kill(host);
  std::string text = errors->text(kErrorDrainMs);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.erase(0, 1);
  // Without any text the original error goes back with its own kind; otherwise it becomes an
  // internal error with the text appended.
  if (text.empty()) return error;
  return AppError::internal(fmt::format("{}: {}", app_error_message(error), text));
}

}  // namespace

Json exthost_started_json(const ExtHostStarted& started) {
  Json out = Json::object();
  out["generation"] = started.generation;
  out["pid"] = started.pid;
  out["node"] = started.node;
  out["nodeVersion"] = started.node_version;
  out["script"] = started.script;
  return out;
}

Result<ExtHostStarted> exthost_spawn(ExtHostSlot& slot, ExtHostSpawnRequest request) {
  std::lock_guard serialised(slot.start_lock);
  const NodeCheck check = node_resolve(request.node_path);
  // Comes before the old host is stopped, so a bad Node.js path leaves that host running. Errors
  // found further down leave the slot empty.
  if (check.problem) return std::unexpected(AppError::not_found(*check.problem));
  const std::string node = *check.path;

  // Each early return below lets go of the sink, which closes the queue and ends the pump thread.
  SinkHandle sink = start_event_pump(std::move(request.send_events));
  exthost_stop_process(slot, 3000);

  if (!is_regular_file(request.script)) {
    return std::unexpected(
        AppError::not_found(fmt::format("the extension host script {} is missing", base::lossy_utf8(request.script))));
  }
  const auto version = node_version(node);
  if (!version) return std::unexpected(AppError::not_found(fmt::format("{} does not run", node)));

  // The socket listens before the child is spawned, so the child can connect as soon as it runs.
  Listener listener = TRY(open_listener());
  const std::string token = base::new_loopback_token();

  std::vector<std::string> env = std::move(request.env);
  // set_env replaces an entry of the same name, so a port or token already present in the
  // request's environment does not reach the child.
  set_env(env, "ZOLT_EXTHOST_PORT", std::to_string(listener.port));
  set_env(env, "ZOLT_EXTHOST_TOKEN", token);
  base::SpawnOptions options;
  // A bare file name gets "./" in front, so "node" becomes "./node" and reads as a path, not as a
  // command to look up in PATH.
  options.argv = {node.find('/') == std::string::npos ? "./" + node : node, "--enable-source-maps", request.script};
  options.cwd = request.folder;
  options.env = std::move(env);
  options.stdin_mode = base::Stdio::Null;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Pipe;
  const std::int64_t started_ms = base::monotonic_ms();
  auto process = base::Process::spawn(options);
  if (!process) {
    const auto& cause = process.error().io_cause();
    // The system's own error text is preferred when an errno is known; the general message is the
    // fallback.
    const std::string text =
        cause && cause->os_errno != 0 ? IoError::from_errno(cause->os_errno).text : app_error_message(process.error());
    return std::unexpected(AppError::internal("could not start the extension host: " + text));
  }

  auto host = std::make_shared<ExtHostProcess>();
  const pid_t pid = process->pid();
  // The group is recorded only when the child leads it. A kill aimed at a group the child merely
  // shares would hit its other members too, and a pid of 1 or 0 would turn the negated id into
  // every process or the caller's own group.
  if (pid >= 2 && ::getpgid(pid) == pid) host->process_group = pid;
  // The pidfd and the pipes are taken out before the process object is moved into the host record
  // below.
  host->pidfd = process->pidfd();
  base::UniqueFd out = std::move(process->stdout_pipe());
  base::UniqueFd err = std::move(process->stderr_pipe());
  host->child.emplace(std::move(*process));

  // Both output readers run from the start: a host that prints much before it connects must not
  // block on a full pipe, and a failed start still learns what the host wrote on standard error.
  auto errors = std::make_shared<StartErrors>();
  // Both streams go to the sink line by line, but only standard error is also kept for the message
  // of a failed start.
  for (auto [name, fd, keep] : {std::tuple{"zolt-exthost-stdout", &out, false}, std::tuple{"zolt-exthost-stderr", &err, true}}) {
    auto stream = std::make_shared<base::UniqueFd>(std::move(*fd));
    auto started = base::start_thread(name, [stream, sink, errors = keep ? errors : nullptr]() mutable {
      exthost_read_lines(std::move(*stream), sink, errors);
    });
    if (!started) {
      // Whichever of the two threads failed to start, no thread is reading standard error, so the
      // text is marked as ended here and fail_start does not wait for more.
      errors->end();
      return std::unexpected(fail_start(*host, errors, AppError::io(IoError::other(app_error_message(started.error())))));
    }
  }

  auto connected = await_handshake(*host, listener, token, slot.limits, started_ms);
  if (!connected) return std::unexpected(fail_start(*host, errors, connected.error()));
  // One accepted connection is enough; closing the listener stops others from connecting to the
  // port.
  listener.fd.reset();
  // Small frames are sent at once instead of being held back to be joined with later ones.
  const int on = 1;
  (void)::setsockopt(connected->connection->get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // fetch_add returns the old value, so the first host gets 1. A start that fails before or during
  // the handshake uses up no number.
  host->generation = slot.generation.fetch_add(1) + 1;
  host->writer = std::make_shared<lsp::FrameQueue>();
  auto writer = base::start_thread("zolt-exthost-in", [connection = connected->connection, queue = host->writer,
                                                       queued = host->queued_bytes] {
    exthost_write_loop(connection, queue, queued);
  });
  if (!writer) {
    exthost_kill(*host);
    return std::unexpected(AppError::io(IoError::other(app_error_message(writer.error()))));
  }
  auto reader_state = std::make_shared<lsp::BufferedFdReader>(std::move(connected->reader));
  // The thread holds its own reference to the host, so the record outlives its removal from the
  // slot for as long as the read loop runs.
  auto reader = base::start_thread(
      "zolt-exthost-out", [connection = connected->connection, reader_state, host, sink,
                           wait = slot.limits.exit_after_close_ms] {
        exthost_read_loop(connection, std::move(*reader_state), host, sink, wait);
      });
  if (!reader) {
    // The writer thread is already running on this queue, so the queue is closed as well as the
    // host killed.
    host->writer->close();
    exthost_kill(*host);
    return std::unexpected(AppError::io(IoError::other(app_error_message(reader.error()))));
  }
  {
    // Publishing comes last: a sender that finds the host here also finds its generation and its
    // writer set.
    std::lock_guard lock(slot.lock);
    slot.current = host;
  }
  return ExtHostStarted{node, *version, base::lossy_utf8(request.script), static_cast<std::uint32_t>(pid),
                        host->generation};
}

}  // namespace zolt::extension_host
