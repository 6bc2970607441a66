/*
 * Sends messages to the running extension host, watches for its exit and stops it. The slot's lock
 * guards which host is current; callers copy the shared pointer out under it and then work on the
 * process record, whose writer and child have their own locks. No wait for an exit happens while
 * the slot's lock is held. Stopping goes from the gentle step to the hard one: end the input,
 * wait, then kill.
 */
#include "extension_host/host_process.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "base/time.h"
#include "lsp/framed_message.h"

namespace zolt::extension_host {

namespace {

constexpr const char* kNotRunning = "the extension host is not running";
constexpr const char* kNotReading =
    "The extension host is not reading its input. Restart it (Developer: Restart Extension Host).";
constexpr const char* kNoInput = "The extension host no longer accepts input.";

}  // namespace

ExtHostProcess::~ExtHostProcess() {
  exthost_kill(*this);
}

void exthost_kill(ExtHostProcess& host) {
  std::lock_guard lock(host.child_lock);
  // Makes repeated calls harmless, which matters because the destructor calls this again after an
  // explicit stop.
  if (!host.child || host.child->reaped()) return;
  if (host.process_group) ::kill(-*host.process_group, SIGKILL);
  // The group, the tree below the host and its cgroup: what left its group ends too.
  host.child->kill_group(SIGKILL);
}

bool exthost_wait_exited(ExtHostProcess& host, std::int64_t timeout_ms) {
  const std::int64_t deadline = base::monotonic_ms() + timeout_ms;
  while (true) {
    {
      std::lock_guard lock(host.child_lock);
      if (!host.child || host.child->reaped() || host.pidfd < 0) return true;
    }
    const std::int64_t left = deadline - base::monotonic_ms();
    pollfd entry{host.pidfd, POLLIN, 0};
    // Waits in slices of at most 25 ms, so the lock is taken again and an exit collected by
    // another thread is noticed. With 60 ms left the slices are about 25, 25 and 10.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 25)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
    // Checked after the poll, so a time-out of 0 still looks at the process once.
    if (left <= 0) return false;
  }
}

void exthost_stop_process(ExtHostSlot& slot, std::int64_t wait_ms) {
  std::shared_ptr<ExtHostProcess> host;
  {
    std::lock_guard lock(slot.lock);
    // Emptying the slot first makes new sends fail as not running while the old host is still
    // winding down.
    host = std::move(slot.current);
  }
  if (!host) return;
  std::shared_ptr<lsp::FrameQueue> writer;
  {
    std::lock_guard lock(host->writer_lock);
    writer = std::move(host->writer);
  }
  // The writer drains what was queued, then shuts the connection down; the host then sees its end.
  if (writer) writer->finish();
  exthost_wait_exited(*host, wait_ms);
  exthost_kill(*host);
}

std::optional<pid_t> exthost_process_group(ExtHostSlot& slot) {
  std::shared_ptr<ExtHostProcess> host;
  {
    std::lock_guard lock(slot.lock);
    host = slot.current;
  }
  if (!host) return std::nullopt;
  std::lock_guard lock(host->child_lock);
  if (!host->child || host->child->reaped()) return std::nullopt;
  return host->process_group;
}

Result<void> exthost_send(ExtHostSlot& slot, std::uint32_t generation, const std::vector<std::string>& messages) {
  // All sizes are checked before the first frame is queued, so one oversized message refuses the
  // whole list.
  for (const auto& message : messages) {
    if (message.size() > slot.limits.max_message_bytes) {
      return std::unexpected(AppError::invalid_input("extension host message too large"));
    }
  }
  std::shared_ptr<ExtHostProcess> host;
  {
    std::lock_guard lock(slot.lock);
    // A caller that still holds the number of an earlier host gets "not running", so its messages
    // never reach the successor.
    if (slot.current && slot.current->generation == generation) host = slot.current;
  }
  if (!host) return std::unexpected(AppError::not_found(kNotRunning));
  for (const auto& message : messages) {
    std::string frame = lsp::frame_message(message);
    const std::size_t size = frame.size();
    // The bytes are reserved before the test, so concurrent senders see each other's share; a
    // refusal gives them back. Frames queued earlier in the same call stay queued.
    if (host->queued_bytes->fetch_add(size) + size > slot.limits.max_queued_bytes) {
      host->queued_bytes->fetch_sub(size);
      return std::unexpected(AppError::conflict(kNotReading));
    }
    std::lock_guard lock(host->writer_lock);
    if (!host->writer || !host->writer->push(std::move(frame))) {
      host->queued_bytes->fetch_sub(size);
      return std::unexpected(AppError::conflict(kNoInput));
    }
  }
  return {};
}

std::optional<std::uint32_t> exthost_current_generation(ExtHostSlot& slot) {
  std::lock_guard lock(slot.lock);
  if (!slot.current) return std::nullopt;
  return slot.current->generation;
}

}  // namespace zolt::extension_host
