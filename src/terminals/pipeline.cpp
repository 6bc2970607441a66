#include "terminals/pipeline.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/thread.h"
#include "terminals/flood_priority.h"
#include "terminals/forwarder_nudge.h"
#include "terminals/screen_notice.h"
#include "terminals/output_text.h"

namespace zolt::terminals {

namespace {

constexpr auto kBatchWindow = std::chrono::milliseconds(8);
constexpr std::uint64_t kOwnOutputQuietMs = 400;
// How long a flooding terminal's output must stay below whole batches before its threads take the
// program's priority again.
constexpr auto kCalmAfterFlood = std::chrono::milliseconds(250);
// How often a reader left at the background priority looks whether the flood has ended while it
// waits for output.
constexpr int kReaderCalmCheckMs = 50;
// A held terminal whose program wrote less than half the held rate in a second no longer floods. The
// judgement takes a whole second: a flooding program refills its terminal as soon as there is room,
// but on a busy machine it (at its session's lowered weight) and the kernel's worker that moves its
// writes over may take a while to run, and a terminal found empty for a moment is no sign of calm.
constexpr auto kHeldWindow = std::chrono::seconds(1);
constexpr std::size_t kHeldCalmBytes = kHeldBytesPerTick * (kHeldWindow / kHeldTick) / 2;

std::optional<std::uint32_t> exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  // Ended by a signal: reported the way shells report it.
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128u + static_cast<std::uint32_t>(info.si_status);
  return std::nullopt;
}

// Answers whether the batch counts as the program's own output (not an answer to input or a resize).
bool note_output_times(TerminalSession& session) {
  const std::uint64_t now = wall_ms();
  std::lock_guard lock(session.meta_lock);
  TerminalInfo& meta = session.meta;
  meta.last_output_ms = now;
  std::optional<std::uint64_t> last_touch;
  for (const auto& time : {meta.last_input_ms, meta.last_resize_ms}) {
    if (time && (!last_touch || *time > *last_touch)) last_touch = time;
  }
  if (!last_touch || (now > *last_touch && now - *last_touch > kOwnOutputQuietMs)) {
    meta.last_own_output_ms = now;
    return true;
  }
  return false;
}

// The observer gets a copy only when a channel takes the event after it; the last sink gets the event
// itself.
void send_to_sinks(const TerminalOutput& output, TerminalEvent event) {
  if (output.observer) {
    if (!output.channel) return send_terminal_event(*output.observer, std::move(event));
    send_terminal_event(*output.observer, event);
  }
  if (output.channel) send_terminal_event(*output.channel, std::move(event));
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

namespace {

struct ReaderRun {
  ReaderRun(base::UniqueFd fd, std::shared_ptr<ChunkQueue> queue, std::shared_ptr<OutputPriority> shared,
            std::shared_ptr<OutputPace> given_pace)
      : reader(std::move(fd)), chunks(std::move(queue)), priority(std::move(shared)), pace(std::move(given_pace)) {}
  base::UniqueFd reader;
  std::shared_ptr<ChunkQueue> chunks;
  std::shared_ptr<OutputPriority> priority;
  std::shared_ptr<OutputPace> pace;
  Utf8Chunker chunker;
  // The held rate's state (kept across a hand-over to a successor thread).
  bool held = false;
  std::size_t tick_bytes = 0;  // read in the current tick
  PaceClock::time_point tick_end;
  std::size_t window_bytes = 0;  // read in the current window of kHeldWindow
  PaceClock::time_point window_end;
};

void leave_hold(ReaderRun& run) {
  run.held = false;
  run.pace->set_held(false);
}

// The held rate, before each read: whether to read at all now. A held terminal reads at most
// kHeldBytesPerTick a tick and then sleeps to the tick's end (a tick ends only once its bytes are
// read, so the rate stays bounded however the reads fall). Answers false when the reader slept and
// should look again.
bool pace_before_read(ReaderRun& run) {
  OutputPace& pace = *run.pace;
  const auto now = PaceClock::now();
  if (!run.held) {
    if (!pace.flooding() || !output_hold_enabled() || !pace.may_hold(now)) return true;
    run.held = true;
    pace.set_held(true);
    run.tick_bytes = 0;
    run.tick_end = now + kHeldTick;
    run.window_bytes = 0;
    run.window_end = now + kHeldWindow;
    return true;
  }
  if (!pace.may_hold(now)) {
    // Watched again, or shown while nobody types elsewhere: the full rate at once.
    leave_hold(run);
    return true;
  }
  if (now >= run.window_end) {
    if (run.window_bytes < kHeldCalmBytes) {
      leave_hold(run);
      return true;
    }
    run.window_bytes = 0;
    run.window_end = now + kHeldWindow;
  }
  if (run.tick_bytes < kHeldBytesPerTick) return true;
  if (now < run.tick_end) {
    pace.wait_tick(run.tick_end);
    return false;
  }
  run.tick_bytes = 0;
  run.tick_end = now + kHeldTick;
  return true;
}

void read_from(const std::shared_ptr<ReaderRun>& run);

// Goes on with the terminal's reading or forwarding in a successor at the program's priority. True
// when the successor runs: the caller must then return without touching `run` again.
template <typename Run>
bool hand_over(const std::shared_ptr<Run>& run, void (*body)(const std::shared_ptr<Run>&)) {
  return base::start_thread_at_program_priority(base::current_thread_name(), [run, body] { body(run); })
      .has_value();
}

void read_from(const std::shared_ptr<ReaderRun>& run) {
  const int fd = run->reader.get();
  Utf8Chunker& chunker = run->chunker;
  const std::shared_ptr<ChunkQueue>& chunks = run->chunks;
  bool lowered = false;
  bool stay_lowered = false;  // a successor could not be started: go on at the background priority
  bool drained = false;       // the last read found the master empty, or took all it held
  std::string chunk;          // storage handed back by the queue, reused from read to read while flooding
  base::request_short_turns();
  base::request_precise_timers();
  while (true) {
    if (lowered && !stay_lowered && !run->priority->flooding.load(std::memory_order_relaxed)) {
      if (hand_over(run, &read_from)) return;
      stay_lowered = true;
    }
    if (!pace_before_read(*run)) continue;
    // The master is non-blocking for the writer's sake; the reader waits in poll instead. A held one
    // waits at most until its window's judgement is due.
    const auto wait_for_output = [&] {
      int wait_ms = lowered && !stay_lowered ? kReaderCalmCheckMs : -1;
      if (run->held) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(run->window_end - PaceClock::now());
        wait_ms = static_cast<int>(std::max<std::int64_t>(1, left.count()));
      }
      pollfd entry{fd, POLLIN, 0};
      return ::poll(&entry, 1, wait_ms) > 0;
    };
    // A read that did not fill its room took everything there was: the next one would find nothing,
    // so the reader waits first (a poll and a read a chunk, not a read that fails, a poll and a read).
    if (drained && !wait_for_output()) continue;
    const std::size_t room =
        run->held ? std::min(kReadSize, kHeldBytesPerTick - run->tick_bytes) : kReadSize;
    const ssize_t got = ::read(fd, chunker.read_space(), room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      drained = true;
      continue;
    }
    if (got <= 0) break;
    drained = static_cast<std::size_t>(got) < room;
    if (run->held) {
      run->tick_bytes += static_cast<std::size_t>(got);
      run->window_bytes += static_cast<std::size_t>(got);
    }
    if (!lowered && run->priority->flooding.load(std::memory_order_relaxed)) {
      base::lower_current_thread_priority();
      lowered = true;
    }
    chunker.take_read(static_cast<std::size_t>(got), chunk);
    if (chunk.empty()) continue;
    // Only a flooding reader keeps storage from read to read; a quiet one holds none while it waits.
    if (!(lowered ? chunks->push_and_reuse(chunk) : chunks->push(std::move(chunk)))) {
      chunks->close_sender();
      return;
    }
  }
  if (std::string rest = chunker.finish(); !rest.empty()) chunks->push(std::move(rest));
  chunks->close_sender();
}

}  // namespace

void read_terminal_output(base::UniqueFd reader, std::shared_ptr<ChunkQueue> chunks,
                          std::shared_ptr<OutputPriority> priority, std::shared_ptr<OutputPace> pace) {
  if (!pace) pace = std::make_shared<OutputPace>(true);
  read_from(std::make_shared<ReaderRun>(std::move(reader), std::move(chunks), std::move(priority), std::move(pace)));
}

namespace {

struct ForwarderRun {
  explicit ForwarderRun(ForwarderContext given)
      : context(std::move(given)), flood([&] {
          std::lock_guard lock(context.session->meta_lock);
          return context.session->meta.pid;
        }()) {}
  ForwarderContext context;
  ScreenRewriter rewriter;
  bool reader_ended = false;
  ChunkQueue::Clock::time_point last_full_batch;
  FloodPriority flood;
};

// The earlier of two optional times.
std::optional<ChunkQueue::Clock::time_point> earlier(std::optional<ChunkQueue::Clock::time_point> a,
                                                     std::optional<ChunkQueue::Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

void end_terminal(ForwarderContext& context);

void forward_from(const std::shared_ptr<ForwarderRun>& run) {
  ForwarderContext& context = run->context;
  TerminalSession& session = *context.session;
  ScreenRewriter& rewriter = run->rewriter;
  OutputPriority& priority = *context.priority;
  FloodPriority& flood = run->flood;
  bool lowered = false;
  bool stay_lowered = false;  // a successor could not be started: go on at the background priority
  base::request_short_turns();
  base::request_precise_timers();
  bool nudge = false;
  while (!run->reader_ended) {
    if (std::exchange(nudge, false)) std::this_thread::sleep_for(kForwarderNudge);
    std::string batch;
    ChunkQueue::Clock::time_point arrived;
    std::optional<ChunkQueue::Clock::time_point> calm_at;
    if (lowered && !stay_lowered) calm_at = run->last_full_batch + kCalmAfterFlood;
    const auto first = context.chunks->pop(batch, earlier(calm_at, flood.next_check()), &arrived);
    if (first == ChunkQueue::Status::Closed) break;
    if (first == ChunkQueue::Status::Timeout) {
      const auto now = ChunkQueue::Clock::now();
      flood.note(0, now);
      session.pace->set_flooding(flood.flooding());
      if (!calm_at || now < *calm_at) continue;
      // The flood is over and nothing waits: the next output is likely an answer to a key.
      priority.flooding.store(false, std::memory_order_relaxed);
      if (hand_over(run, &forward_from)) return;
      stay_lowered = true;
      continue;
    }
    // The window is measured from when the first chunk arrived, not from when this thread woke.
    // One wait until the batch is full or the window closes, not a wake-up for every chunk.
    const auto deadline = arrived + kBatchWindow;
    if (batch.size() < kBatchBytes) {
      if (context.chunks->collect(batch, kBatchBytes, deadline) == ChunkQueue::Status::Closed) run->reader_ended = true;
    }
    if (batch.size() >= kBatchBytes) {
      run->last_full_batch = ChunkQueue::Clock::now();
      if (!lowered) {
        priority.flooding.store(true, std::memory_order_relaxed);
        base::lower_current_thread_priority();
        lowered = true;
      }
    }
    const bool own_output = note_output_times(session);
    // A full batch is a terminal behind its program, unless the reader holds the program back: the
    // batches are then what was read before the hold.
    flood.note(batch.size(), ChunkQueue::Clock::now(), batch.size() >= kBatchBytes && !session.pace->held());
    session.pace->set_flooding(flood.flooding());
    std::lock_guard output_lock(session.output_lock);
    bool screen_moved = false;
    {
      std::lock_guard screen_lock(session.screen_lock);
      session.screen.feed(rewriter.rewrite(batch));
      screen_moved = session.screen_notice.due(session.screen.version());
    }
    if (screen_moved) send_screen_notice(context.id);
    TerminalOutput& output = session.output;
    if (output.history.append(batch)) output.trimmed = true;
    nudge = nudges_after_batch(batch.size(), lowered, !own_output);
    send_to_sinks(output, TerminalEvent::make_data(std::move(batch)));
  }
  flood.restore();
  session.pace->set_flooding(false);
  end_terminal(context);
}

void end_terminal(ForwarderContext& context) {
  TerminalSession& session = *context.session;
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

}  // namespace

void forward_terminal_output(ForwarderContext context) {
  forward_from(std::make_shared<ForwarderRun>(std::move(context)));
}

}  // namespace zolt::terminals
