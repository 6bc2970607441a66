#include "tools/mcp/stdio_transport.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "base/code_points.h"
#include "base/pipe_signal.h"
#include "base/process.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"
#include "tools/mcp/detail/flood_meter.h"
#include "tools/mcp/detail/line_reader.h"

extern char** environ;

namespace zolt::tools {

namespace {

constexpr std::size_t kReadBuffer = 8192;
// Standard error is only logged, and a log line keeps 2,000 bytes: more of one line is not kept.
constexpr std::size_t kKeptErrorLine = 8192;
constexpr int kStopChecks = 20;
// Lines that are not messages a server may print: a burst, then a steady rate.
constexpr double kNoiseBurst = 2000;
constexpr double kNoisePerSecond = 200;
constexpr auto kFloodReadPause = std::chrono::milliseconds(20);
constexpr auto kStopPause = std::chrono::milliseconds(50);

}  // namespace

// The shared state's parts are outside the anonymous namespace, as the shared state itself is (the
// header names it): a unity batch would otherwise warn of a type with linkage holding types without.
namespace detail {

// Kills the whole process group when the last holder lets go, so that nothing the server started
// outlives it.
struct StdioGroupGuard {
  explicit StdioGroupGuard(pid_t group) : pgid(group) {}
  StdioGroupGuard(const StdioGroupGuard&) = delete;
  StdioGroupGuard& operator=(const StdioGroupGuard&) = delete;
  ~StdioGroupGuard() { ::kill(-pgid, SIGKILL); }
  pid_t pgid;
};

struct StdioChild {
  std::mutex mutex;
  base::Process process;
  explicit StdioChild(base::Process p) : process(std::move(p)) {}
};

struct StdioInputQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> lines;
  bool sender_open = true;    // false once the transport is closed
  bool writer_ended = false;  // the input writer has stopped (a failed write, or after close)
};

}  // namespace detail

namespace {

using detail::StdioChild;
using detail::StdioGroupGuard;
using detail::StdioInputQueue;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void run_input_writer(std::shared_ptr<StdioInputQueue> queue, base::UniqueFd input) {
  base::block_pipe_signal_in_this_thread();
  while (true) {
    std::string line;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return !queue->lines.empty() || !queue->sender_open; });
      if (queue->lines.empty()) break;
      line = std::move(queue->lines.front());
      queue->lines.pop_front();
    }
    if (!write_all(input.get(), line)) break;
  }
  {
    std::lock_guard lock(queue->mutex);
    queue->writer_ended = true;
    queue->lines.clear();
  }
  input.reset();  // the server sees the end of its input
}

std::string_view trimmed(const std::string& text) {
  return base::trim_unicode_white_space(text);
}

// Answers false once the server has printed more that is not a message than the budget allows.
bool handle_output_line(const TransportCallback& callback, std::string& raw, detail::FloodMeter& noise) {
  if (!base::is_valid_utf8(raw)) raw = base::lossy_utf8(raw);
  const std::string_view text = trimmed(raw);
  if (text.empty()) return true;
  Json value = Json::parse(text, nullptr, false);
  if (value.is_object() || value.is_array()) {
    deliver_messages(callback, std::move(value));
    return true;
  }
  if (!noise.take(base::monotonic_ms())) return false;
  callback(TransportLog{cut_log_line(fmt::format("[stdout, not a message] {}", text))});
  return true;
}

// Waits for the child to end without holding its lock across the wait, so that a stopper can still
// check and kill it meanwhile.
base::ExitStatus wait_for_child(StdioChild& child) {
  while (true) {
    int pidfd = -1;
    {
      std::lock_guard lock(child.mutex);
      if (auto status = child.process.try_wait()) return *status;
      pidfd = child.process.pidfd();
    }
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      ::poll(&entry, 1, 200);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::string exit_reason(const base::ExitStatus& status) {
  if (status.signal == 0 && status.code >= 0) return fmt::format("the server process exited with code {}", status.code);
  return "the server process ended";
}

void run_output_reader(TransportCallback callback, std::shared_ptr<StdioChild> child,
                       std::shared_ptr<std::atomic<bool>> closed, base::UniqueFd output) {
  detail::FloodMeter noise(kNoiseBurst, kNoisePerSecond);
  bool flooded = false;
  detail::LineReader lines(kMaxStdioLine, [&](std::string& line) {
    if (!flooded && !handle_output_line(callback, line, noise)) flooded = true;
  });
  std::optional<std::string> error;
  char buffer[kReadBuffer];
  while (true) {
    const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = IoError::from_errno(errno).text;
      break;
    }
    if (got == 0) {
      lines.finish();
      break;
    }
    if (!lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      error = "message too large";
      break;
    }
    if (flooded) {
      // Reading on would only spend the program's time and memory on the flood.
      error = "the server floods its output with lines that are not messages";
      break;
    }
  }
  output.reset();
  if (error) {
    // Nothing more can be read from this server: it is reported ended at once and its group killed,
    // rather than left running until it happens to exit.
    callback(TransportClosed{closed->load() ? "stopped" : fmt::format("protocol error: {}", *error)});
    {
      std::lock_guard lock(child->mutex);
      child->process.kill_group(SIGKILL);
    }
    wait_for_child(*child);
    return;
  }
  const base::ExitStatus status = wait_for_child(*child);
  callback(TransportClosed{closed->load() ? "stopped" : exit_reason(status)});
}

// Delivers each line of standard error as a log line. Bytes that are not UTF-8 are shown as U+FFFD and
// reading goes on to the end: a server whose error pipe is no longer read would block on it.
void run_error_reader(TransportCallback callback, base::UniqueFd errors) {
  std::string line;
  bool overlong = false;
  detail::FloodMeter noise(kNoiseBurst, kNoisePerSecond);
  std::uint64_t dropped = 0;
  auto deliver = [&] {
    // Past the budget lines are counted, not kept; the count is logged once they slow down again.
    if (!noise.take(base::monotonic_ms())) {
      if (dropped++ == 0) callback(TransportLog{"[zolt] standard error floods: its lines are not kept"});
      line.clear();
      overlong = false;
      return;
    }
    if (dropped > 0) {
      callback(TransportLog{fmt::format("[zolt] {} lines of standard error were not kept", dropped)});
      dropped = 0;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = base::lossy_utf8(line);
    if (overlong && text.size() <= 2000) text += "\u2026";
    callback(TransportLog{cut_log_line(text)});
    line.clear();
    overlong = false;
  };
  char buffer[kReadBuffer];
  while (true) {
    const ssize_t got = ::read(errors.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      const std::size_t room = kKeptErrorLine - std::min(line.size(), kKeptErrorLine);
      line.append(piece.substr(0, room));
      if (piece.size() > room) overlong = true;
      if (end == std::string_view::npos) break;
      deliver();
      bytes.remove_prefix(end + 1);
    }
    // A flood is read slowly: the server waits on its pipe instead of the program spending its time.
    if (dropped > 0) std::this_thread::sleep_for(kFloodReadPause);
  }
  if (!line.empty()) deliver();
}

void stop_stdio_server(std::shared_ptr<StdioChild> child, std::shared_ptr<StdioGroupGuard> guard) {
  for (int check = 0; check < kStopChecks; ++check) {
    {
      std::lock_guard lock(child->mutex);
      if (child->process.try_wait()) break;
    }
    std::this_thread::sleep_for(kStopPause);
  }
  if (guard) ::kill(-guard->pgid, SIGKILL);
  guard.reset();
  std::lock_guard lock(child->mutex);
  child->process.kill_group(SIGKILL);
  if (child->process.reaped()) return;
  if (child->process.pidfd() >= 0) {
    ::syscall(SYS_pidfd_send_signal, child->process.pidfd(), SIGKILL, nullptr, 0);
  } else {
    ::kill(child->process.pid(), SIGKILL);
  }
}

std::vector<std::string> server_environment(const StdioSpawnRequest& request) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("ZOLT_")) continue;
    env.emplace_back(text);
  }
  auto set = [&](const std::string& name, const std::optional<std::string>& value) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  };
  for (const auto& [name, value] : request.env) set(name, value);
  for (const auto& [name, value] : request.fixes) set(name, value);
  return env;
}

std::string current_folder() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

}  // namespace

namespace detail {

struct StdioShared {
  std::shared_ptr<StdioChild> child;
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<StdioInputQueue> queue = std::make_shared<StdioInputQueue>();
  std::shared_ptr<StdioGroupGuard> guard;
  std::uint32_t pid = 0;
};

}  // namespace detail

Result<std::string> resolve_stdio_command(std::string_view command, std::string_view relative_to) {
  const std::string text(base::trim_unicode_white_space(command));
  if (text.empty()) return std::unexpected(AppError::invalid_input("the server needs a command"));
  if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) {
    std::string path = text;
    if (path.front() != '/') {
      std::string base_folder = relative_to.empty() ? current_folder() : std::string(relative_to);
      if (!base_folder.empty() && base_folder.back() != '/') base_folder += '/';
      path = base_folder + path;
    }
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::unexpected(AppError::not_found(fmt::format("{} does not exist", text)));
    }
    return path;
  }
  const char* path_value = std::getenv("PATH");
  auto found = path_value ? base::find_executable(text, path_value) : std::nullopt;
  if (!found) return std::unexpected(AppError::not_found(fmt::format("{} was not found on PATH", text)));
  return *found;
}

Result<std::unique_ptr<StdioTransport>> spawn_stdio_server(StdioSpawnRequest request) {
  base::SpawnOptions options;
  options.argv.push_back(request.program);
  options.argv.insert(options.argv.end(), request.args.begin(), request.args.end());
  options.cwd = request.cwd;
  options.env = server_environment(request);
  options.stdin_mode = options.stdout_mode = options.stderr_mode = base::Stdio::Pipe;
  auto spawned = base::Process::spawn(options);
  if (!spawned) {
    return std::unexpected(
        AppError::internal(fmt::format("could not start {}: {}", request.program, base::spawn_error_text(spawned.error()))));
  }
  const pid_t pid = spawned->pid();
  base::UniqueFd input = std::move(spawned->stdin_pipe());
  base::UniqueFd output = std::move(spawned->stdout_pipe());
  base::UniqueFd errors = std::move(spawned->stderr_pipe());

  auto shared = std::make_shared<detail::StdioShared>();
  shared->child = std::make_shared<StdioChild>(std::move(*spawned));
  shared->pid = static_cast<std::uint32_t>(pid);
  if (pid >= 2 && ::getpgid(pid) == pid) shared->guard = std::make_shared<StdioGroupGuard>(pid);

  if (!input) return std::unexpected(AppError::internal("no stdin"));
  if (!output) return std::unexpected(AppError::internal("no stdout"));
  if (!errors) return std::unexpected(AppError::internal("no stderr"));

  auto started = base::start_thread(fmt::format("zolt-mcp-in-{}", pid),
                                    [queue = shared->queue, fd = std::make_shared<base::UniqueFd>(std::move(input))] {
                                      run_input_writer(queue, std::move(*fd));
                                    });
  if (started) {
    started = base::start_thread(fmt::format("zolt-mcp-out-{}", pid),
                                 [callback = request.callback, child = shared->child, closed = shared->closed,
                                  fd = std::make_shared<base::UniqueFd>(std::move(output))] {
                                   run_output_reader(callback, child, closed, std::move(*fd));
                                 });
  }
  if (started) {
    started =
        base::start_thread(fmt::format("zolt-mcp-err-{}", pid),
                           [callback = request.callback, fd = std::make_shared<base::UniqueFd>(std::move(errors))] {
                             run_error_reader(callback, std::move(*fd));
                           });
  }
  if (!started) {
    // Releasing what was made kills the group through the guard; the threads already running end
    // with the pipes.
    std::lock_guard lock(shared->queue->mutex);
    shared->queue->sender_open = false;
    shared->queue->wake.notify_all();
    return std::unexpected(AppError::internal(app_error_message(started.error())));
  }
  return std::make_unique<StdioTransport>(std::move(shared));
}

StdioTransport::StdioTransport(std::shared_ptr<detail::StdioShared> shared) : m_shared(std::move(shared)) {}

StdioTransport::~StdioTransport() {
  close();
}

Result<void> StdioTransport::send(const Json& message) {
  std::string line = TRY(write_message(message));
  line += '\n';
  std::lock_guard lock(m_shared->queue->mutex);
  if (!m_shared->queue->sender_open) return std::unexpected(AppError::conflict("The server is stopped."));
  if (m_shared->queue->writer_ended) return std::unexpected(AppError::conflict("The server's input is closed."));
  m_shared->queue->lines.push_back(std::move(line));
  m_shared->queue->wake.notify_one();
  return {};
}

void StdioTransport::set_protocol_version(std::string) {}

void StdioTransport::close() {
  if (m_shared->closed->exchange(true)) return;
  {
    // Before the input closes: a server that then ends by itself orphans what left its group.
    std::lock_guard lock(m_shared->child->mutex);
    m_shared->child->process.remember_descendants();
  }
  {
    std::lock_guard lock(m_shared->queue->mutex);
    m_shared->queue->sender_open = false;
    m_shared->queue->wake.notify_all();
  }
  auto started = base::start_thread(
      "zolt-mcp-stop", [child = m_shared->child, guard = m_shared->guard] { stop_stdio_server(child, guard); });
  if (!started) {
    // Without a stopper the server is killed at once rather than left running.
    if (m_shared->guard) ::kill(-m_shared->guard->pgid, SIGKILL);
  }
}

std::optional<std::uint32_t> StdioTransport::pid() const {
  return m_shared->pid;
}

}  // namespace zolt::tools
