/*
 * Acts on terminals held in a TerminalTable: input, resizing, ending, removal and the clean-up of
 * processes left behind. Writing and resizing copy the session and pty handles under the table's
 * lock, then work under the narrower session, screen and pty locks. Kill and remove record the
 * process tree before they end the child, and hand that record to a sweep that runs on its own
 * thread after a delay. A killed terminal keeps its entry, while a removed one leaves the table
 * before its child is ended.
 */
#include "terminals/control.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/thread.h"
#include "terminals/screen_notice.h"

namespace zolt::terminals {

namespace {

AppError not_running(std::uint32_t id) { return AppError::terminal(fmt::format("terminal {} is not running", id)); }

struct LiveHandles {
  std::shared_ptr<TerminalSession> session;
  PtyHandles handles;
};

// Copies what a caller needs so that the table's lock is released before any session or pty work
// starts. An unknown id and an entry without handles give the same "not running" error.
Result<LiveHandles> live_handles(TerminalTable& table, std::uint32_t id) {
  std::lock_guard lock(table.lock);
  const auto found = table.entries.find(id);
  if (found == table.entries.end() || !found->second.handles) return std::unexpected(not_running(id));
  return LiveHandles{found->second.session, *found->second.handles};
}

// Empty for a terminal that is not running or has no pid, which lets terminal_remove skip the
// sweep.
std::vector<ProcessStamp> snapshot_of(const TerminalInfo& info) {
  if (!info.running || !info.pid) return {};
  return process_tree_snapshot({static_cast<pid_t>(*info.pid)});
}

}  // namespace

Result<void> terminal_write_bytes(TerminalTable& table, std::uint32_t id, std::string_view bytes) {
  const LiveHandles live = TRY(live_handles(table, id));
  {
    // The input time is set before the push, so input that the queue then refuses still counts as
    // typing.
    std::lock_guard lock(live.session->meta_lock);
    live.session->meta.last_input_ms = wall_ms();
  }
  // Never waits on the pty: a program that does not read would otherwise hold this caller (and, one
  // keystroke after another, every worker) until it did.
  InputQueue& input = live.handles.input->queue();
  switch (input.push(bytes)) {
    case InputQueue::Push::Queued:
      return {};
    case InputQueue::Push::Full:
      return std::unexpected(AppError::terminal("the terminal is not reading its input"));
    case InputQueue::Push::Failed:
      return std::unexpected(AppError::io(IoError::from_errno(input.failure().value_or(EIO))));
    // The handles copied above can outlive a concurrent terminal_kill, which closes the queue;
    // that case is reported as not running.
    case InputQueue::Push::Closed:
      break;
  }
  return std::unexpected(not_running(id));
}

Result<void> terminal_resize(TerminalTable& table, std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  cols = std::max<std::uint16_t>(cols, 2);
  rows = std::max<std::uint16_t>(rows, 2);
  const LiveHandles live = TRY(live_handles(table, id));
  {
    // The pty goes first: if it refuses the new size, the early return leaves the record and the
    // screen at the old one.
    std::lock_guard lock(live.handles.master->lock);
    if (auto resized = resize_pty(live.handles.master->fd.get(), rows, cols); !resized) {
      return std::unexpected(AppError::terminal(fmt::format("resize failed: {}", resized.error())));
    }
  }
  {
    std::lock_guard lock(live.session->meta_lock);
    live.session->meta.cols = cols;
    live.session->meta.rows = rows;
    live.session->meta.last_resize_ms = wall_ms();
  }
  // Whether a notice is due is decided under the screen lock, but it is sent only after that lock
  // is released.
  bool screen_moved = false;
  {
    std::lock_guard lock(live.session->screen_lock);
    live.session->screen.resize(rows, cols);
    screen_moved = live.session->screen_notice.due(live.session->screen.version());
  }
  if (screen_moved) send_screen_notice(id);
  return {};
}

Result<void> terminal_kill(const std::shared_ptr<TerminalTable>& table, std::uint32_t id, const TerminalAudit& audit) {
  const auto session = TRY(terminal_get(*table, id));
  const TerminalInfo info = terminal_info(*session);
  // Taken before the kill, because once the child is dead its children get another parent and can
  // no longer be found through it.
  auto snapshot = snapshot_of(info);
  {
    // The map stays locked while the child is ended (about 200 ms at most).
    std::lock_guard lock(table->lock);
    // Looked up again because the entry may have been removed, or its handles dropped, since
    // terminal_get.
    const auto found = table->entries.find(id);
    if (found != table->entries.end() && found->second.handles) {
      // Input still waiting for a program that is being ended is dropped, not typed into whatever
      // reads the terminal next.
      found->second.handles->input->queue().close();
      found->second.handles->killer->kill();
    }
  }
  // This is the state from before the kill, so a terminal that had already ended gets neither an
  // audit row nor a sweep.
  if (info.running) {
    if (audit) audit("terminal.kill", info.title, info.program);
    terminal_survivor_sweep(table, id, info.title, std::move(snapshot), audit);
  }
  return {};
}

Result<void> terminal_remove(const std::shared_ptr<TerminalTable>& table, std::uint32_t id,
                             const TerminalAudit& audit) {
  std::vector<ProcessStamp> snapshot;
  if (auto session = terminal_get(*table, id)) snapshot = snapshot_of(terminal_info(**session));
  std::optional<TerminalEntry> removed;
  {
    std::lock_guard lock(table->lock);
    // Extracting the entry makes this call its only owner, so the slow kill below runs without
    // holding up the other terminals on the table's lock.
    if (auto node = table->entries.extract(id)) removed = std::move(node.mapped());
  }
  if (removed) {
    // A page showing this screen asks again and hears that it is gone.
    bool was_read = false;
    if (removed->session) {
      std::lock_guard lock(removed->session->screen_lock);
      was_read = removed->session->screen_notice.take();
    }
    if (was_read) send_screen_notice(id);
    if (removed->handles) {
      removed->handles->input->queue().close();
      removed->handles->killer->kill();
    }
    removed->handles.reset();
    // The sweep finds a group through the table entry, which is gone by now, so the group gets a
    // delayed kill of its own.
    if (auto group = removed->group.disarm()) delayed_group_kill(*group, table->timings.group_kill_delay_ms);
    removed.reset();
  }
  if (!snapshot.empty()) terminal_survivor_sweep(table, id, fmt::format("session {}", id), std::move(snapshot), audit);
  return {};
}

void terminal_survivor_sweep(const std::shared_ptr<TerminalTable>& table, std::uint32_t id, std::string target,
                             std::vector<ProcessStamp> snapshot, TerminalAudit audit) {
  const int delay_ms = table->timings.group_kill_delay_ms;
  // A weak pointer keeps the sleeping thread from prolonging the table's life. If the table is
  // gone, only the group kill is skipped; the snapshot is still swept.
  std::weak_ptr<TerminalTable> weak = table;
  auto body = [weak, id, target = std::move(target), snapshot = std::move(snapshot), audit = std::move(audit),
               delay_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->lock);
      const auto found = shared->entries.find(id);
      if (found != shared->entries.end()) {
        // A negative pid makes kill address the whole process group.
        if (auto group = found->second.group.group()) ::kill(-*group, SIGKILL);
      }
    }
    const std::size_t killed = kill_survivors(snapshot);
    if (killed > 0 && audit) {
      audit("terminal.kill.survivors", target, fmt::format("{} leftover process(es) terminated", killed));
    }
  };
  if (!base::start_thread(fmt::format("zolt-term-sweep-{}", id), std::move(body))) {
    std::fprintf(stderr, "terminal %u: could not start the survivor sweep\n", id);
  }
}

// Works synchronously and starts no threads, since a delayed kill might not get to run before the
// process exits.
void terminals_kill_all(TerminalTable& table) {
  std::lock_guard lock(table.lock);
  for (auto& [id, entry] : table.entries) {
    if (entry.handles && entry.handles->input) entry.handles->input->queue().close();
    if (entry.handles && entry.handles->killer) entry.handles->killer->kill();
    if (auto group = entry.group.group()) ::kill(-*group, SIGKILL);
  }
}

void delayed_group_kill(pid_t group, int delay_ms) {
  auto body = [group, delay_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(-group, SIGKILL);
  };
  // Without a thread there is nobody to wait out the delay, so the group is killed at once.
  if (!base::start_thread(fmt::format("zolt-term-gkill-{}", group), std::move(body))) {
    ::kill(-group, SIGKILL);
  }
}

}  // namespace zolt::terminals
