// PageLogStore: the page logs of every Browser pane (numbered lines, requests in flight, the rate window),
// shared by the panes' signal handlers on the GTK main thread and by readers on other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace zolt::browser {

using PageClock = std::chrono::steady_clock;

// Bounds of one pane's log.
inline constexpr std::size_t kPageLogLines = 200;
inline constexpr std::size_t kPageLogPending = 4096;
inline constexpr std::uint32_t kPageLogEventsPerWindow = 100;
// How many numbers of lines pushed out of a pane's log are remembered, so that a summary can say how
// many of this pane's own lines it no longer holds.
inline constexpr std::size_t kPageLogEvictedKept = 4096;

struct PageLogLine {
  std::uint64_t sequence = 0;
  std::string text;
};

// A request whose outcome is not known yet, kept so that a failure can name it.
struct PendingRequest {
  std::string url;
  std::string method;
  std::string type;
  Json initiator;  // null when there is none
  double wall_time = 0;
  double timestamp = 0;
};

struct PaneLog {
  std::string main_frame_id = "main";
  std::deque<PageLogLine> lines;
  std::optional<PageClock::time_point> window_start;
  std::unordered_map<std::string, PendingRequest> pending;
  std::uint64_t document_mark = 0;
  std::uint32_t window_count = 0;
  std::uint32_t dropped = 0;
  // Sequence numbers of this pane's lines that the bound on `lines` pushed out, oldest first. Past
  // kPageLogEvictedKept the oldest are only counted, with the largest of them.
  std::deque<std::uint64_t> evicted;
  std::uint64_t evicted_forgotten = 0;
  std::uint64_t evicted_forgotten_last = 0;
};

// Appends a line to the pane's log, pushing the oldest out past kPageLogLines. Called with the store's lock.
void append_page_line(PaneLog& log, PageLogLine line);

// How many of this pane's own lines numbered above `mark` were pushed out. Numbers of other panes'
// lines are never counted: the sequence is shared, so a gap in one pane's numbers says nothing.
std::uint64_t evicted_after(const PaneLog& log, std::uint64_t mark);

// The pane's lines above a mark and the count of its own lines above the mark that are gone.
struct PaneLinesSince {
  std::vector<PageLogLine> lines;
  std::uint64_t left_out = 0;
};

// What reaches the interface as "preview-event".
struct PreviewEventRecord {
  std::string pane;
  std::string session;
  std::string method;
  Json params;
};

// The payload of "preview-event": pane, session, method, params in that order.
Json preview_event_payload(const PreviewEventRecord& record);

class PageLogStore {
 public:
  // Puts a fresh log for the pane, replacing an older one of the same id.
  void open_pane(const std::string& pane);
  // Forgets the pane's log; records for it are ignored afterwards.
  void close_pane(const std::string& pane);
  bool has_pane(const std::string& pane) const;

  // The sequence number of the last stored line of any pane; read without the lock, to take a mark.
  std::uint64_t sequence() const { return m_sequence.load(std::memory_order_acquire); }

  // The pane's lines numbered above `mark`, oldest first; nothing for a pane without a log.
  std::optional<std::vector<PageLogLine>> lines_after(const std::string& pane, std::uint64_t mark) const;
  // Lines above `mark` (the current document's start when none is given) and how many of the pane's
  // own lines above it were pushed out; nothing for a pane without a log. One look under the lock.
  std::optional<PaneLinesSince> lines_since(const std::string& pane, std::optional<std::uint64_t> mark) const;
  // The sequence value when the pane's current document started.
  std::optional<std::uint64_t> document_mark(const std::string& pane) const;

  // For every pane whose withheld count is above 0: the "zolt.dropped" record, the count set back to 0.
  std::vector<PreviewEventRecord> take_dropped();

  // Runs `fn` on the pane's log under the store's lock; false when the pane has no log. The recorder's
  // one way in, so that one record is judged as a whole.
  template <typename Fn>
  auto with_pane(const std::string& pane, Fn&& fn) -> std::optional<decltype(fn(std::declval<PaneLog&>()))> {
    std::lock_guard guard(m_lock);
    const auto found = m_panes.find(pane);
    if (found == m_panes.end()) return std::nullopt;
    return fn(found->second);
  }

  // Raises the sequence by one and answers the new value; called with the lock held (inside with_pane).
  std::uint64_t next_sequence_locked() { return m_sequence.fetch_add(1, std::memory_order_acq_rel) + 1; }

 private:
  mutable std::mutex m_lock;
  std::unordered_map<std::string, PaneLog> m_panes;
  std::atomic<std::uint64_t> m_sequence{0};
};

}  // namespace zolt::browser
