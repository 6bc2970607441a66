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

#include "base/loopback_budget.h"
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
  // Connections closed at once because every descriptor of the loopback bound was taken.
  std::atomic<std::uint64_t> refused_over_budget{0};
  // Refusals answered on the gathering thread, without a serving thread.
  std::atomic<std::uint64_t> answered_here{0};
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
  // Connections whose head is being read. When a new one arrives and all are taken, the oldest one of
  // the peer (the user owning the other end) that holds the most places is closed: a slow client loses
  // its place, never a new one, and one peer's crowd cannot push out another's connection. The same
  // number bounds the refusals being drained. It is cut to the service's share of the process's bound on
  // loopback descriptors (an eighth of it, loopback_budget.h).
  std::size_t max_pending = 1'024;
  // Connections being served at once, each on a thread of its own; completed heads beyond this wait
  // in arrival order for a thread.
  std::size_t max_serving = 64;
  // How long accepting pauses when it fails for want of descriptors or memory.
  std::int64_t accept_pause_ms = 100;
  // After a refusal answered on the gathering thread, what the client still sends is read and dropped
  // for at most this long and this many bytes, so that the close does not reset the answer away.
  std::int64_t drain_ms = 500;
  std::size_t drain_limit = 1'048'576;
  // Counted into when set.
  std::shared_ptr<LoopbackLoopStats> stats;
};

// A connection whose head has arrived: the socket (blocking again) and every byte read from it so far.
struct LoopbackConnection {
  // Its place under the process's bound on loopback descriptors; declared first so that it is given
  // back only after the socket is closed.
  LoopbackSlot slot;
  UniqueFd fd;
  std::string buffered;
  std::chrono::steady_clock::time_point accepted_at;
  // The user at the other end, once asked for.
  std::optional<std::uint32_t> peer;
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

  // Sends `reply` without waiting (a refusal is a few bytes, the socket's buffer takes them), shuts the
  // sending side and drops what the client still sends on this thread, up to the drain limits.
  void answer_here(LoopbackConnection connection, std::string_view reply);

  // The user at the other end of `connection`, asked once and kept in it (kUnknownPeer when unknown).
  std::uint32_t peer_of(LoopbackConnection& connection);

  std::size_t pending() const { return m_entries.size(); }
  // The places this gatherer keeps: the service's `max_pending` cut to its share of the bound.
  std::size_t max_pending() const { return m_options.max_pending; }
  std::size_t draining() const { return m_drains.size(); }

 private:
  struct Entry {
    LoopbackSlot slot;
    UniqueFd fd;
    std::optional<std::uint32_t> peer;
    std::string buffer;
    std::unique_ptr<HeadScanner> scanner;
    std::chrono::steady_clock::time_point accepted_at;
    std::chrono::steady_clock::time_point first_byte_due;
    std::optional<std::chrono::steady_clock::time_point> head_due;
  };
  using Entries = std::list<Entry>;
  // A refused connection whose answer is out: read and dropped until the client closes or it is due.
  struct Drain {
    LoopbackSlot slot;
    UniqueFd fd;
    std::chrono::steady_clock::time_point due;
    std::size_t left = 0;
  };
  using Drains = std::list<Drain>;

  void accept_from(int listener, std::chrono::steady_clock::time_point now, std::vector<LoopbackConnection>& ready);
  void track(Entry entry, std::vector<LoopbackConnection>& ready);
  std::uint32_t peer_of_fd(int fd, std::optional<std::uint32_t>& cached);
  // Closes the oldest connection of the peer holding the most unfinished heads.
  void make_room();
  void drain_from(Drains::iterator drain);
  void close_drain(Drains::iterator drain);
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
  Drains m_drains;  // oldest first
  std::unordered_map<int, Drains::iterator> m_drain_by_fd;
  std::vector<LoopbackConnection> m_adopted_ready;
  UniqueFd m_peer_lookup;
  bool m_peer_lookup_tried = false;
};

}  // namespace zolt::base
