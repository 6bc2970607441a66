// Gathers the request heads of many loopback connections on one thread with epoll, so that a client
// that connects and then says nothing, or trickles its head a byte at a time, costs a descriptor and a
// few bytes rather than a thread, and can never keep a real client out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

namespace zolt::base {

// Decides, as bytes arrive on one connection, when its head is complete. One scanner per connection;
// it is given the whole buffer each time and may remember how far it has looked.
class HeadScanner {
 public:
  virtual ~HeadScanner() = default;
  virtual bool complete(std::string_view bytes) = 0;
};
using HeadScannerFactory = std::function<std::unique_ptr<HeadScanner>()>;

// A scanner that hands each complete line (line feed included) to `ends_head`, which answers whether
// the head ends with it; a fresh copy of `ends_head` serves each connection, so it may keep state.
HeadScannerFactory line_head_scanner(std::function<bool(std::string_view line)> ends_head);

// An HTTP/1.1 head as the endpoints read it: it ends at the first line that is empty once decoded and
// trimmed of white space.
HeadScannerFactory http_head_scanner();

// What a loop has done, for diagnostics and tests.
struct LoopbackLoopStats {
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> dropped_oldest{0};
  std::atomic<std::uint64_t> expired{0};
  std::atomic<std::uint64_t> accept_failures{0};
};

struct LoopbackLoopOptions {
  // A new connection that has sent nothing after this long is closed.
  std::int64_t first_byte_ms = 2'000;
  // A whole head must arrive within this long, counted from the connection (a new one) or from its
  // first byte (a kept-alive one waiting for its next request).
  std::int64_t head_ms = 10'000;
  // How long a kept-alive connection may wait for the first byte of its next request.
  std::int64_t idle_ms = 60'000;
  // Bytes gathered before a head is handed over anyway, for the endpoint to refuse as too large.
  std::size_t head_limit = 16'384;
  // Connections whose head is being read. When a new one arrives and all are taken, the oldest one
  // that has not finished its head is closed: a slow client loses its place, never a new one.
  std::size_t max_pending = 1'024;
  // Connections being served at once, each on a thread of its own; completed heads beyond this wait
  // in arrival order for a thread.
  std::size_t max_serving = 64;
  // How long accepting pauses when it fails for want of descriptors or memory.
  std::int64_t accept_pause_ms = 100;
  // Counted into when set.
  std::shared_ptr<LoopbackLoopStats> stats;
};

// A connection whose head has arrived: the socket (blocking again) and every byte read from it so far.
struct LoopbackConnection {
  UniqueFd fd;
  std::string buffered;
  std::chrono::steady_clock::time_point accepted_at;
};

// The gatherer itself, driven by one thread through `step`; only `wake` may be called from others.
class PendingHeads {
 public:
  PendingHeads(LoopbackLoopOptions options, HeadScannerFactory scanners);
  ~PendingHeads();
  PendingHeads(const PendingHeads&) = delete;
  PendingHeads& operator=(const PendingHeads&) = delete;

  // False when the epoll or wake descriptor could not be made.
  bool usable() const { return m_epoll.valid() && m_wake.valid(); }

  // Watches a listening socket (not owned; made non-blocking here).
  void add_listener(int fd);
  // True while at least one listener has not been shut down.
  bool listening() const { return !m_listeners.empty(); }

  // Takes back a kept-alive connection to wait for its next request; what it already holds counts.
  void adopt(LoopbackConnection connection);

  // Waits at most `wait` for connections, bytes, deadlines or a wake-up; answers the connections whose
  // head became complete (or ran to the limit, or to the end of the stream), in arrival order.
  std::vector<LoopbackConnection> step(std::chrono::milliseconds wait);

  // Ends the current or next `step` early; safe from any thread.
  void wake();

  std::size_t pending() const { return m_entries.size(); }

 private:
  struct Entry {
    UniqueFd fd;
    std::string buffer;
    std::unique_ptr<HeadScanner> scanner;
    std::chrono::steady_clock::time_point accepted_at;
    std::chrono::steady_clock::time_point first_byte_due;
    std::optional<std::chrono::steady_clock::time_point> head_due;
  };
  using Entries = std::list<Entry>;

  void accept_from(int listener, std::chrono::steady_clock::time_point now);
  void track(Entry entry, std::vector<LoopbackConnection>& ready);
  void drop_oldest();
  void read_from(Entries::iterator entry, std::vector<LoopbackConnection>& ready);
  void hand_over(Entries::iterator entry, std::vector<LoopbackConnection>& ready);
  void close_entry(Entries::iterator entry);
  void expire(std::chrono::steady_clock::time_point now);
  void pause_accepting(std::chrono::steady_clock::time_point now);
  void resume_accepting_if_due(std::chrono::steady_clock::time_point now);
  int wait_ms(std::chrono::milliseconds wait, std::chrono::steady_clock::time_point now) const;

  LoopbackLoopOptions m_options;
  HeadScannerFactory m_scanners;
  LoopbackLoopStats m_own_stats;
  LoopbackLoopStats& m_stats;
  UniqueFd m_epoll;
  UniqueFd m_wake;
  std::vector<int> m_listeners;
  std::optional<std::chrono::steady_clock::time_point> m_paused_until;
  Entries m_entries;  // oldest first
  std::unordered_map<int, Entries::iterator> m_by_fd;
  std::vector<LoopbackConnection> m_adopted_ready;
};

}  // namespace zolt::base
