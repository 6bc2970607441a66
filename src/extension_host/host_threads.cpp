#include "extension_host/host_threads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/unicode.h"
#include "lsp/framed_message.h"
#include "lsp/lsp_threads.h"

namespace zolt::extension_host {

namespace {

// A line of standard error kept for a failed start's message: enough to say why, never unbounded.
constexpr std::size_t kStartErrorBytes = 8192;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The exit code of the host, collected; its group is killed first, while the uncollected host still
// holds the group's id.
std::optional<std::int32_t> collect_exit(ExtHostProcess& host) {
  std::lock_guard lock(host.child_lock);
  if (!host.child) return std::nullopt;
  if (!host.child->reaped() && host.process_group) {
    ::kill(-*host.process_group, SIGKILL);
    host.child->kill_group(SIGKILL);  // and what left the group, below the host or in its cgroup
  }
  const base::ExitStatus status = host.child->wait();
  if (status.signal != 0 || status.code < 0) return std::nullopt;
  return status.code;
}

}  // namespace

void StartErrors::add(const std::string& line) {
  std::lock_guard lock(mutex);
  if (lines.size() >= kStartErrorBytes) return;
  lines.append(line.substr(0, kStartErrorBytes - lines.size()));
  lines.push_back('\n');
}

void StartErrors::end() {
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_all();
}

std::string StartErrors::text(std::int64_t wait_ms) {
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return ended; });
  return lines;
}

void exthost_write_loop(std::shared_ptr<base::UniqueFd> connection, std::shared_ptr<lsp::FrameQueue> queue,
                        std::shared_ptr<std::atomic<std::size_t>> queued_bytes) {
  while (auto frame = queue->pop()) {
    const bool written = send_all(connection->get(), *frame);
    queued_bytes->fetch_sub(frame->size());
    if (!written) break;
  }
  // Later sends are refused rather than queued for a writer that is gone.
  queue->close();
  ::shutdown(connection->get(), SHUT_RDWR);
}

void exthost_read_loop(std::shared_ptr<base::UniqueFd> connection, lsp::BufferedFdReader reader,
                       std::shared_ptr<ExtHostProcess> host, SinkHandle sink, std::int64_t exit_wait_ms) {
  reader.grow(kConnectionBufferBytes);
  while (true) {
    auto next = lsp::read_framed_message(reader);
    if (!next) {
      (*sink)(ExtHostEvent::log("[zolt] extension host connection: " + next.error()));
      break;
    }
    if (!*next) break;
    (*sink)(ExtHostEvent::message(std::move(**next)));
  }
  // A host whose connection has ended can never read again: sends to it fail from now on instead of
  // piling up in a queue nobody drains.
  std::shared_ptr<lsp::FrameQueue> writer;
  {
    std::lock_guard lock(host->writer_lock);
    writer = std::move(host->writer);
  }
  if (writer) writer->close();
  ::shutdown(connection->get(), SHUT_RDWR);
  if (!exthost_wait_exited(*host, exit_wait_ms)) exthost_kill(*host);
  const auto code = collect_exit(*host);
  (*sink)(ExtHostEvent::exit(code));
}

void exthost_read_lines(base::UniqueFd stream, SinkHandle sink, std::shared_ptr<StartErrors> errors) {
  lsp::BufferedFdReader reader(stream.get());
  while (auto line = lsp::read_log_line(reader, kMaxHostLogLineBytes)) {
    if (errors) errors->add(line->text);
    (*sink)(ExtHostEvent::log(std::move(line->text)));
    if (line->last) break;
  }
  if (errors) errors->end();
}

}  // namespace zolt::extension_host
