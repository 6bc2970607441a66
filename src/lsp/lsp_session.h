// Language server sessions: the registry of running servers and sending to, stopping and ending them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "base/result.h"
#include "lsp/frame_queue.h"

namespace zolt::lsp {

// The largest message text one send takes.
inline constexpr std::size_t kMaxLspSendBytes = std::size_t{32} * 1024 * 1024;
// A standard-error line longer than this is cut (at a character boundary) before it is logged.
inline constexpr std::size_t kMaxLspLogLineBytes = 2000;

struct LspLimits {
  // Frames (headers included) accepted and not yet written; a server that stops reading cannot make
  // the program hold more than this for it.
  std::size_t max_queued_bytes = std::size_t{64} * 1024 * 1024;
  // How long a server that closed its output (or spoke out of turn) may take to exit before its
  // group is killed: it can no longer be stopped through the registry once its session is ending.
  std::int64_t exit_grace_ms = 5000;
};

struct LspSession {
  ~LspSession();

  std::uint32_t number = 0;
  // Complete frames for the input writer; closed when the session is released or the writer stops.
  std::shared_ptr<FrameQueue> input = std::make_shared<FrameQueue>();
  // The server's own process group, when it leads one.
  std::optional<pid_t> process_group;
  // Bytes of frames accepted by sends and not yet written.
  std::shared_ptr<std::atomic<std::size_t>> queued_bytes = std::make_shared<std::atomic<std::size_t>>(0);
  // The server's process; its exit status is collected under this lock.
  std::mutex child_lock;
  std::optional<base::Process> child;

  // The protocol lets nothing follow the initialize request before its answer. A session that begins
  // with one holds the rest of its input until the output reader sees that answer, so the page may
  // send its first messages together instead of waiting for the answer on its side.
  std::atomic<bool> input_begun{false};
  std::atomic<bool> awaiting_initialize{false};
  std::mutex initialize_lock;
  Json initialize_id;

  // Numbered sends are queued in the order of their numbers whatever order their calls arrive in:
  // the page need not wait for one call's answer before making the next.
  std::mutex order_lock;
  std::uint64_t next_send = 1;
  std::map<std::uint64_t, std::vector<std::string>> early_sends;
};

// Numbered sends waiting for an earlier number; past this the missing one counts as lost and the
// waiting ones go in their order.
inline constexpr std::size_t kMaxEarlySends = 64;

struct LspRegistry {
  LspLimits limits;
  std::atomic<std::uint32_t> next_number{0};
  std::mutex lock;
  std::map<std::uint32_t, std::shared_ptr<LspSession>> sessions;
};

// The session registered under `number`, or none.
std::shared_ptr<LspSession> lsp_find(LspRegistry& registry, std::uint32_t number);

// Queues one message for the server's standard input; never waits for the write.
Result<void> lsp_send(LspRegistry& registry, std::uint32_t number, std::string_view message);

// Queues several messages at once, in their order, as one piece of the server's input: all of them
// or, when one is too large, the session is unknown or the queue has no room, none. A page that
// sends whatever it made while its previous call was on the way pays one call for the lot.
// With `order`, the call's place among the page's numbered calls (from 1): it waits for the ones
// before it, and a number already used is refused.
Result<void> lsp_send_many(LspRegistry& registry, std::uint32_t number, const std::vector<std::string>& messages,
                           std::optional<std::uint64_t> order = std::nullopt);

// Called by the output reader for each message while the session awaits its initialize answer:
// the answer releases the held input.
void lsp_note_answer(LspSession& session, std::string_view message);

// Lets held input go (the server ended or answered).
void lsp_release_input(LspSession& session);

// Kills the session's process, if it is registered; its output reader then ends it.
void lsp_stop(LspRegistry& registry, std::uint32_t number);

// Kills the processes of every registered session; never fails.
void lsp_stop_all(LspRegistry& registry);

// The process groups of the sessions whose servers still run: what the exit waits for.
std::vector<pid_t> lsp_process_groups(LspRegistry& registry);

// Kills one session's process group and the process itself, unless it has been collected.
void lsp_kill(LspSession& session);

// The registered session numbers (for tests and diagnostics).
std::vector<std::uint32_t> lsp_session_numbers(LspRegistry& registry);

}  // namespace zolt::lsp
