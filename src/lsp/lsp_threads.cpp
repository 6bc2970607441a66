#include "lsp/lsp_threads.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/pipe_signal.h"
#include "base/time.h"
#include "base/unicode.h"
#include "lsp/buffered_fd_reader.h"
#include "lsp/framed_message.h"
#include "lsp/lsp_trace.h"

namespace zolt::lsp {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// True once the process behind `pidfd` has ended (or cannot be watched), waiting at most `timeout_ms`
// (no limit when negative).
bool wait_exited(LspSession& session, int pidfd, std::int64_t timeout_ms) {
  const std::int64_t deadline = base::monotonic_ms() + timeout_ms;
  while (true) {
    std::int64_t left = timeout_ms < 0 ? 1000 : deadline - base::monotonic_ms();
    if (left <= 0) return false;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;
      continue;
    }
    {
      std::lock_guard lock(session.child_lock);
      if (!session.child || session.child->try_wait()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(left, 20)));
  }
}

// Collects the server's status; what is left of its group is killed first, while the uncollected
// server still holds the group's id.
std::optional<std::int32_t> collect_exit(LspSession& session) {
  std::lock_guard lock(session.child_lock);
  if (!session.child) return std::nullopt;
  if (!session.child->reaped() && session.process_group) {
    ::kill(-*session.process_group, SIGKILL);
    session.child->kill_group(SIGKILL);  // and what left the group, below the server or in its cgroup
  }
  const base::ExitStatus status = session.child->wait();
  if (status.signal != 0 || status.code < 0) return std::nullopt;
  return status.code;
}

// The message inside a frame, for the trace.
std::string_view frame_body(std::string_view frame) {
  const std::size_t end = frame.find("\r\n\r\n");
  return end == std::string_view::npos ? frame : frame.substr(end + 4);
}

}  // namespace

void run_input_writer(std::uint32_t session, base::UniqueFd input, std::shared_ptr<FrameQueue> queue,
                      std::shared_ptr<std::atomic<std::size_t>> queued_bytes) {
  base::block_pipe_signal_in_this_thread();
  while (auto frame = queue->pop()) {
    const bool written = write_all(input.get(), *frame);
    if (lsp_trace_on()) lsp_trace(session, "written", frame_body(*frame));
    queued_bytes->fetch_sub(frame->size());
    if (!written) break;
  }
  queue->close();
  input.reset();
  base::drop_pending_pipe_signal();
}

void run_output_reader(std::shared_ptr<LspRegistry> registry, std::shared_ptr<LspSession> session, int pidfd,
                       base::UniqueFd output, LspEventSink sink) {
  BufferedFdReader reader(output.get());
  while (true) {
    auto next = read_framed_message(reader);
    if (!next) {
      (*sink)(LspEvent::log("[zolt] protocol error: " + next.error()));
      break;
    }
    if (!*next) break;
    if (lsp_trace_on()) lsp_trace(session->number, "read", **next);
    lsp_note_answer(*session, **next);
    (*sink)(LspEvent::message(std::move(**next)));
  }
  // Nothing will answer the initialize request now; the writer must not wait for it.
  lsp_release_input(*session);
  {
    std::lock_guard lock(registry->lock);
    const auto found = registry->sessions.find(session->number);
    if (found != registry->sessions.end() && found->second == session) registry->sessions.erase(found);
  }
  // Closed before the wait, so a server still writing gets an error instead of a full pipe; a server
  // that does not end within the grace is killed, since nothing can stop it through the registry now.
  output.reset();
  if (!wait_exited(*session, pidfd, registry->limits.exit_grace_ms)) {
    lsp_kill(*session);
    wait_exited(*session, pidfd, -1);
  }
  const auto code = collect_exit(*session);
  (*sink)(LspEvent::exit(code));
  session.reset();
}

std::string cut_log_line(std::string line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.resize(cut);
  return line;
}

std::optional<LogLine> read_log_line(BufferedFdReader& reader, std::size_t limit) {
  std::string line;
  std::string carry;
  bool valid = true;
  bool any = false;
  auto ended = reader.read_line([&](std::string_view piece) {
    any = true;
    std::string chunk = carry + std::string(piece);
    const std::size_t tail = base::incomplete_utf8_tail(chunk);
    if (!base::is_valid_utf8(std::string_view(chunk).substr(0, chunk.size() - tail))) valid = false;
    carry = chunk.substr(chunk.size() - tail);
    if (line.size() < limit + 8) line.append(piece.substr(0, limit + 8 - line.size()));
    return valid;
  });
  if (!ended || !valid || !carry.empty() || !any) return std::nullopt;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return LogLine{cut_log_line(std::move(line), limit), *ended == BufferedFdReader::LineEnd::EndOfStream};
}

void run_error_reader(base::UniqueFd errors, LspEventSink sink) {
  BufferedFdReader reader(errors.get());
  while (auto line = read_log_line(reader, kMaxLspLogLineBytes)) {
    (*sink)(LspEvent::log(std::move(line->text)));
    if (line->last) break;
  }
}

}  // namespace zolt::lsp
