// The running extension host: its slot in the application state, the process record shared by the
// commands and the host's threads, sending frames to it and stopping it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "lsp/frame_queue.h"

namespace zolt::extension_host {

// Limits and waits; the shipped values, shortened by tests.
struct ExtHostLimits {
  std::int64_t connect_timeout_ms = 20000;    // from the start of the process to a valid handshake
  std::int64_t handshake_read_timeout_ms = 5000;  // for a whole handshake, from its connection
  std::int64_t handshake_first_byte_ms = 2000;    // a connection that says nothing is closed after this
  // Connections whose handshake is still arriving, all read at once; when all are taken the oldest
  // is closed, so connections that stall can never keep the host's own out.
  std::size_t handshake_max_pending = 64;
  std::size_t handshake_max_body = 4096;       // the handshake is a token, never more than a few KiB
  std::size_t handshake_max_head = 4096;
  std::int64_t exit_after_close_ms = 5000;     // after the connection ended
  std::size_t max_message_bytes = std::size_t{64} * 1024 * 1024;
  std::size_t max_queued_bytes = std::size_t{128} * 1024 * 1024;
};

struct ExtHostProcess {
  // Kills what is left of the host's group, unless its exit has been collected.
  ~ExtHostProcess();

  std::uint32_t generation = 0;
  // The writer thread's queue; empty once the host is being stopped or its connection has ended.
  std::mutex writer_lock;
  std::shared_ptr<lsp::FrameQueue> writer;
  // Bytes of frames accepted and not yet written.
  std::shared_ptr<std::atomic<std::size_t>> queued_bytes = std::make_shared<std::atomic<std::size_t>>(0);
  // The Node.js process; its exit is collected under this lock.
  std::mutex child_lock;
  std::optional<base::Process> child;
  int pidfd = -1;
  std::optional<pid_t> process_group;
};

struct ExtHostSlot {
  ExtHostLimits limits;
  // Held for a whole start, so two starts never overlap and leave a host outside the slot.
  std::mutex start_lock;
  std::mutex lock;
  std::shared_ptr<ExtHostProcess> current;
  std::atomic<std::uint32_t> generation{0};
};

// SIGKILL to the host's group and to the host itself, only while its exit is uncollected (so a
// recycled process or group id is never hit). Errors are ignored.
void exthost_kill(ExtHostProcess& host);

// True once the host has ended (or cannot be watched), waiting at most `timeout_ms`; never collects it.
bool exthost_wait_exited(ExtHostProcess& host, std::int64_t timeout_ms);

// The running host's process group, when it leads one: what the exit waits for.
std::optional<pid_t> exthost_process_group(ExtHostSlot& slot);

// Takes the current host out of the slot, closes its input (queued frames are still written), gives
// it `wait_ms` to exit and then kills its group. Does nothing when no host runs.
void exthost_stop_process(ExtHostSlot& slot, std::int64_t wait_ms);

// Queues one frame per message for the host of `generation`; never waits for the writes.
Result<void> exthost_send(ExtHostSlot& slot, std::uint32_t generation, const std::vector<std::string>& messages);

// The current host's generation, or none.
std::optional<std::uint32_t> exthost_current_generation(ExtHostSlot& slot);

}  // namespace zolt::extension_host
