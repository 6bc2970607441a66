#include "terminals/pipeline.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "terminals/flood_priority.h"
#include "terminals/output_text.h"

namespace zolt::terminals {

namespace {

constexpr auto kBatchWindow = std::chrono::milliseconds(8);
constexpr std::uint64_t kOwnOutputQuietMs = 400;

std::optional<std::uint32_t> exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  // Ended by a signal: reported the way shells report it.
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128u + static_cast<std::uint32_t>(info.si_status);
  return std::nullopt;
}

void note_output_times(TerminalSession& session) {
  const std::uint64_t now = wall_ms();
  std::lock_guard lock(session.meta_lock);
  TerminalInfo& meta = session.meta;
  meta.last_output_ms = now;
  std::optional<std::uint64_t> last_touch;
  for (const auto& time : {meta.last_input_ms, meta.last_resize_ms}) {
    if (time && (!last_touch || *time > *last_touch)) last_touch = time;
  }
  if (!last_touch || (now > *last_touch && now - *last_touch > kOwnOutputQuietMs)) meta.last_own_output_ms = now;
}

void send_to_sinks(const TerminalOutput& output, const TerminalEvent& event) {
  if (output.observer) send_terminal_event(*output.observer, event);
  if (output.channel) send_terminal_event(*output.channel, event);
}

}  // namespace

void wait_terminal_exit(base::Process child, std::shared_ptr<ExitSlot> exit, std::weak_ptr<TerminalTable> table,
                        std::uint32_t id, std::shared_ptr<Latch> ended) {
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  // The handles go before the code is passed on, so that once the exit event is out, input and
  // resizing are already refused.
  std::optional<PtyHandles> handles;
  if (auto shared = table.lock()) {
    std::lock_guard lock(shared->lock);
    const auto found = shared->entries.find(id);
    if (found != shared->entries.end()) handles = std::exchange(found->second.handles, std::nullopt);
  }
  handles.reset();
  if (result == 0) {
    exit->send(exit_code_of(info));
  } else {
    exit->close();
  }
  ended->wait();
  child.wait();
}

void read_terminal_output(base::UniqueFd reader, std::shared_ptr<ChunkQueue> chunks) {
  Utf8Chunker chunker;
  while (true) {
    const ssize_t got = ::read(reader.get(), chunker.read_space(), kReadSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      // The master is non-blocking for the writer's sake; the reader waits here instead.
      pollfd entry{reader.get(), POLLIN, 0};
      ::poll(&entry, 1, -1);
      continue;
    }
    if (got <= 0) break;
    std::string chunk = chunker.take_read(static_cast<std::size_t>(got));
    if (chunk.empty()) continue;
    if (!chunks->push(std::move(chunk))) {
      chunks->close_sender();
      return;
    }
  }
  if (std::string rest = chunker.finish(); !rest.empty()) chunks->push(std::move(rest));
  chunks->close_sender();
}

void forward_terminal_output(ForwarderContext context) {
  TerminalSession& session = *context.session;
  ScreenRewriter rewriter;
  bool reader_ended = false;
  std::string chunk;
  FloodPriority flood([&] {
    std::lock_guard lock(session.meta_lock);
    return session.meta.pid;
  }());
  while (!reader_ended) {
    std::string batch;
    ChunkQueue::Clock::time_point arrived;
    const auto popped = context.chunks->pop(batch, flood.next_check(), &arrived);
    if (popped == ChunkQueue::Status::Closed) break;
    if (popped == ChunkQueue::Status::Timeout) {
      flood.note(0, ChunkQueue::Clock::now());
      continue;
    }
    // The window is measured from when the first chunk arrived, not from when this thread woke.
    const auto deadline = arrived + kBatchWindow;
    while (batch.size() < kBatchBytes) {
      const auto status = context.chunks->pop(chunk, deadline);
      if (status == ChunkQueue::Status::Timeout) break;
      if (status == ChunkQueue::Status::Closed) {
        reader_ended = true;
        break;
      }
      // Room for a whole batch once it is more than one chunk, so that it is not grown step by step.
      if (batch.capacity() < kBatchBytes) batch.reserve(kBatchBytes + kReadSize + 3);
      batch += chunk;
    }
    note_output_times(session);
    flood.note(batch.size(), ChunkQueue::Clock::now());
    std::lock_guard output_lock(session.output_lock);
    {
      std::lock_guard screen_lock(session.screen_lock);
      session.screen.feed(rewriter.rewrite(batch));
    }
    TerminalOutput& output = session.output;
    output.history += batch;
    if (trim_history(output.history)) output.trimmed = true;
    send_to_sinks(output, TerminalEvent::make_data(std::move(batch)));
  }

  flood.restore();
  const auto code = context.exit->wait_for(std::chrono::milliseconds(context.exit_wait_ms));
  {
    std::lock_guard lock(session.meta_lock);
    session.meta.running = false;
    session.meta.exit_code = code;
    session.meta.ended_ms = wall_ms();
  }
  // The terminal has ended: whatever is left of its group goes now, and the guard is disarmed, so that
  // removing the entry later can never signal a group id the system has handed out again.
  if (auto table = context.table.lock()) {
    std::lock_guard lock(table->lock);
    const auto found = table->entries.find(context.id);
    if (found != table->entries.end()) found->second.group.kill_now();
  }
  context.ended->set();
  {
    std::lock_guard lock(session.output_lock);
    send_to_sinks(session.output, TerminalEvent::make_exit(code));
  }
  if (context.on_exit && *context.on_exit) (*context.on_exit)(code);
}

}  // namespace zolt::terminals
