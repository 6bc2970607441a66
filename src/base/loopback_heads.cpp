/*
 * Runs many connections through one epoll set on one thread until each has sent a whole request
 * head. step() accepts, reads, hands finished heads to its caller and closes what is overdue; the
 * caller gives connections back with adopt() for a next request or with answer_here() for a short
 * refusal, after which leftover input is drained. Entries and drains each live in a list ordered
 * by arrival plus an index by descriptor, and the two must change together. Nothing here is
 * locked, so apart from wake() the methods belong to the thread that calls step().
 */
#include "base/loopback_heads.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/code_points.h"
#include "base/loopback_peer.h"
#include "base/unicode.h"

namespace zolt::base {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 8192;
// Connections taken from one listener per round, so one busy listener cannot starve the reading.
constexpr int kAcceptsPerRound = 64;
constexpr int kEventsPerRound = 128;

// Finds the end of a head line by line and remembers where it stopped, so bytes arriving in small
// pieces are searched for a newline once. It expects the same buffer each time, grown only at its
// end.
class LineHeadScanner final : public HeadScanner {
 public:
  explicit LineHeadScanner(std::function<bool(std::string_view)> ends_head) : m_ends_head(std::move(ends_head)) {}

  bool complete(std::string_view bytes) override {
    while (true) {
      const std::size_t newline = bytes.find('\n', m_scanned);
      if (newline == std::string_view::npos) {
        m_scanned = bytes.size();
        return false;
      }
      // The line starts at m_line_start, not at m_scanned: after "GET / H" the scan stands at 7
      // while the line still starts at 0, and the next bytes complete it.
      const std::string_view line = bytes.substr(m_line_start, newline + 1 - m_line_start);
      m_line_start = m_scanned = newline + 1;
      if (m_ends_head(line)) return true;
    }
  }

 private:
  std::function<bool(std::string_view)> m_ends_head;
  std::size_t m_line_start = 0;
  std::size_t m_scanned = 0;
};

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

HeadScannerFactory line_head_scanner(std::function<bool(std::string_view line)> ends_head) {
  return [ends_head = std::move(ends_head)] { return std::make_unique<LineHeadScanner>(ends_head); };
}

HeadScannerFactory http_head_scanner() {
  return line_head_scanner(
      [](std::string_view line) { return trim_unicode_white_space(lossy_utf8(line)).empty(); });
}

namespace {

// One service's share of the process's bound, so that a crowd on one service leaves places under the
// bound for the others: an eighth of it (the program runs about six services), at least 16.
LoopbackLoopOptions with_share_of_bound(LoopbackLoopOptions options) {
  // A bound of 1,024 gives 128; one of 64 gives 8, lifted to 16. A max_pending of 0 or above the
  // share becomes the share, so it is above 0 from here on.
  const std::size_t share = std::max<std::size_t>(16, loopback_descriptor_bound() / 8);
  if (options.max_pending == 0 || options.max_pending > share) options.max_pending = share;
  return options;
}

}  // namespace

PendingHeads::PendingHeads(LoopbackLoopOptions options, HeadScannerFactory scanners)
    : m_options(with_share_of_bound(std::move(options))),
      m_scanners(std::move(scanners)),
      m_stats(m_options.stats ? *m_options.stats : m_own_stats),
      m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!usable()) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = m_wake.get();
  ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event);
}

PendingHeads::~PendingHeads() = default;

void PendingHeads::add_listener(int fd) {
  if (!usable()) return;
  // accept_from() accepts until nothing is waiting; on a blocking listener that last call would
  // hold up the whole thread.
  set_blocking(fd, false);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) == 0) m_listeners.push_back(fd);
}

void PendingHeads::wake() {
  const std::uint64_t one = 1;
  // A full counter makes this write fail, but then the eventfd is readable already. Several wakes
  // before a step merge into one.
  [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
}

void PendingHeads::adopt(LoopbackConnection connection) {
  const auto now = Clock::now();
  Entry entry;
  entry.slot = std::move(connection.slot);
  entry.fd = std::move(connection.fd);
  entry.peer = connection.peer;
  entry.buffer = std::move(connection.buffered);
  entry.scanner = m_scanners();
  entry.accepted_at = connection.accepted_at;
  entry.first_byte_due = now + std::chrono::milliseconds(m_options.idle_ms);
  // With nothing buffered, the head's time starts at its first byte, in read_from(); until then
  // idle_ms applies.
  if (!entry.buffer.empty()) entry.head_due = now + std::chrono::milliseconds(m_options.head_ms);
  // A client may have sent its next request early, so the head can be whole already. It is parked
  // for the next step(), which then does not wait.
  track(std::move(entry), m_adopted_ready);
}

void PendingHeads::track(Entry entry, std::vector<LoopbackConnection>& ready) {
  if (!entry.fd || !set_blocking(entry.fd.get(), false)) return;
  if (m_options.max_pending > 0 && m_entries.size() >= m_options.max_pending) make_room();
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = entry.fd.get();
  if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, entry.fd.get(), &event) != 0) return;
  const int fd = entry.fd.get();
  // A buffer at the limit counts as complete without a blank line, leaving the answer to whoever
  // receives it.
  const bool complete = !entry.buffer.empty() &&
                        (entry.scanner->complete(entry.buffer) || entry.buffer.size() >= m_options.head_limit);
  // Appending keeps the list in order of arrival, which make_room() relies on; an adopted
  // connection goes to the back again.
  m_entries.push_back(std::move(entry));
  const auto placed = std::prev(m_entries.end());
  m_by_fd[fd] = placed;
  if (complete) hand_over(placed, ready);
}

// The answer, kUnknownPeer included, is kept in `cached`, so a connection is looked up once. The
// lookup descriptor is likewise opened at first need and not tried again after a failure.
std::uint32_t PendingHeads::peer_of_fd(int fd, std::optional<std::uint32_t>& cached) {
  if (cached) return *cached;
  if (!m_peer_lookup_tried) {
    m_peer_lookup_tried = true;
    m_peer_lookup = open_peer_lookup();
  }
  cached = loopback_peer_uid(m_peer_lookup.get(), fd).value_or(kUnknownPeer);
  return *cached;
}

std::uint32_t PendingHeads::peer_of(LoopbackConnection& connection) {
  return peer_of_fd(connection.fd.get(), connection.peer);
}

void PendingHeads::make_room() {
  if (m_entries.empty()) return;
  // Peers are asked for only here, when places run out; each entry keeps its answer.
  std::unordered_map<std::uint32_t, std::size_t> held;
  std::uint32_t heaviest = kUnknownPeer;
  std::size_t most = 0;
  for (Entry& entry : m_entries) {
    const std::uint32_t peer = peer_of_fd(entry.fd.get(), entry.peer);
    // The first peer to reach the highest count wins a tie: for entries of A, B, A, B it is A,
    // with 2, and A's first entry is closed.
    if (const std::size_t count = ++held[peer]; count > most) {
      most = count;
      heaviest = peer;
    }
  }
  const auto victim = std::find_if(m_entries.begin(), m_entries.end(),
                                   [heaviest](const Entry& entry) { return entry.peer == heaviest; });
  m_stats.dropped_oldest.fetch_add(1, std::memory_order_relaxed);
  close_entry(victim);
}

void PendingHeads::close_entry(Entries::iterator entry) {
  ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, entry->fd.get(), nullptr);
  // The descriptor number is read from the entry, so the index goes first; erasing the entry then
  // closes the socket and frees its slot.
  m_by_fd.erase(entry->fd.get());
  m_entries.erase(entry);
}

// Ends the gathering of one connection. It leaves the epoll set before it moves on, or its later
// traffic would keep waking this thread. If the socket can't be made blocking, erasing the entry
// closes it.
void PendingHeads::hand_over(Entries::iterator entry, std::vector<LoopbackConnection>& ready) {
  ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, entry->fd.get(), nullptr);
  m_by_fd.erase(entry->fd.get());
  // The endpoints read and write with their own deadlines on a blocking socket.
  if (set_blocking(entry->fd.get(), true)) {
    ready.push_back(LoopbackConnection{std::move(entry->slot), std::move(entry->fd), std::move(entry->buffer),
                                       entry->accepted_at, entry->peer});
  }
  m_entries.erase(entry);
}

void PendingHeads::accept_from(int listener, Clock::time_point now, std::vector<LoopbackConnection>& ready) {
  for (int round = 0; round < kAcceptsPerRound; ++round) {
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM) continue;
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
        // A listener that was shut down or closed: stop watching it.
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, listener, nullptr);
        std::erase(m_listeners, listener);
        return;
      }
      m_stats.accept_failures.fetch_add(1, std::memory_order_relaxed);
      // Out of descriptors or memory: the waiting connection stays in the backlog and the listener
      // stays readable, so trying again at once would only spin. Pause, and read the heads meanwhile.
      if (out_of_resources(error)) pause_accepting(now);
      return;
    }
    m_stats.accepted.fetch_add(1, std::memory_order_relaxed);
    // At the process's bound a new connection takes the place of the oldest one of this service's
    // heaviest peer; when this service holds none to give, the new one is refused: the newest first.
    auto slot = LoopbackSlot::take();
    // The closed entry gives its place back to the whole process, so another service may take it
    // first and the second take() can fail.
    if (!slot && !m_entries.empty()) {
      make_room();
      slot = LoopbackSlot::take();
    }
    if (!slot) {
      m_stats.refused_over_budget.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    Entry entry;
    entry.slot = std::move(*slot);
    entry.fd = std::move(fd);
    entry.scanner = m_scanners();
    entry.accepted_at = now;
    entry.first_byte_due = now + std::chrono::milliseconds(std::min(m_options.first_byte_ms, m_options.head_ms));
    // A new connection's head time runs from the accept, so sending byte by byte does not extend
    // it.
    entry.head_due = now + std::chrono::milliseconds(m_options.head_ms);
    // A client usually sends its head with the connection: read it now rather than after a round of
    // waiting, so a complete one goes to its server at once.
    char chunk[kChunk];
    const ssize_t got =
        ::recv(entry.fd.get(), chunk, std::clamp<std::size_t>(m_options.head_limit, 1, sizeof chunk), MSG_DONTWAIT);
    // An error or an end of stream is left alone here: epoll reports it once the entry is tracked,
    // and read_from() deals with it.
    if (got > 0) entry.buffer.assign(chunk, static_cast<std::size_t>(got));
    track(std::move(entry), ready);
  }
}

void PendingHeads::pause_accepting(Clock::time_point now) {
  m_paused_until = now + std::chrono::milliseconds(m_options.accept_pause_ms);
  for (const int listener : m_listeners) {
    epoll_event event{};
    // With no events asked for, the listener stays registered but new connections no longer wake
    // the loop; errors and hang-ups are still reported.
    event.data.fd = listener;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, listener, &event);
  }
}

void PendingHeads::resume_accepting_if_due(Clock::time_point now) {
  if (!m_paused_until || now < *m_paused_until) return;
  m_paused_until.reset();
  for (const int listener : m_listeners) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, listener, &event);
  }
}

void PendingHeads::read_from(Entries::iterator entry, std::vector<LoopbackConnection>& ready) {
  char chunk[kChunk];
  const std::size_t room = m_options.head_limit > entry->buffer.size() ? m_options.head_limit - entry->buffer.size() : 0;
  // At least 1 byte is asked for, since a read of 0 bytes would look like the end of the stream.
  // With a limit of 10,000 and 9,000 held, it asks for 1,000.
  const ssize_t got = ::recv(entry->fd.get(), chunk, std::clamp<std::size_t>(room, 1, sizeof chunk), MSG_DONTWAIT);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    return close_entry(entry);
  }
  // The end of the stream is the endpoint's to answer: some refuse a head cut short.
  if (got == 0) return hand_over(entry, ready);
  if (!entry->head_due) entry->head_due = Clock::now() + std::chrono::milliseconds(m_options.head_ms);
  entry->buffer.append(chunk, static_cast<std::size_t>(got));
  if (entry->scanner->complete(entry->buffer) || entry->buffer.size() >= m_options.head_limit) hand_over(entry, ready);
}

void PendingHeads::expire(Clock::time_point now) {
  for (auto entry = m_entries.begin(); entry != m_entries.end();) {
    const bool silent = entry->buffer.empty() && now >= entry->first_byte_due;
    const bool late = entry->head_due && now >= *entry->head_due;
    const auto next = std::next(entry);
    if (silent || late) {
      m_stats.expired.fetch_add(1, std::memory_order_relaxed);
      close_entry(entry);
    }
    entry = next;
  }
  while (!m_drains.empty() && now >= m_drains.front().due) close_drain(m_drains.begin());
}

// Sends the reply, ends the sending side and keeps the socket only to read what the client still
// sends: closing with unread input can make TCP reset the connection and lose the reply. Each
// early return closes the connection, which this method owns.
void PendingHeads::answer_here(LoopbackConnection connection, std::string_view reply) {
  m_stats.answered_here.fetch_add(1, std::memory_order_relaxed);
  const int fd = connection.fd.get();
  const ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // A socket whose buffer cannot take a few bytes belongs to a client that is not reading: it is closed.
  if (sent != static_cast<ssize_t>(reply.size()) || ::shutdown(fd, SHUT_WR) != 0) return;
  if (!set_blocking(fd, false)) return;
  if (m_options.max_pending > 0 && m_drains.size() >= m_options.max_pending) close_drain(m_drains.begin());
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) return;
  // All drains get the same drain_ms, so the front one is due first; expire() and wait_ms() rely
  // on that.
  m_drains.push_back(Drain{std::move(connection.slot), std::move(connection.fd),
                           Clock::now() + std::chrono::milliseconds(m_options.drain_ms), m_options.drain_limit});
  m_drain_by_fd[fd] = std::prev(m_drains.end());
}

void PendingHeads::drain_from(Drains::iterator drain) {
  char chunk[kChunk];
  while (true) {
    const ssize_t got = ::recv(drain->fd.get(), chunk, std::min(sizeof chunk, drain->left), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) return close_drain(drain);
    drain->left -= std::min(drain->left, static_cast<std::size_t>(got));
    if (drain->left == 0) return close_drain(drain);
  }
}

void PendingHeads::close_drain(Drains::iterator drain) {
  ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, drain->fd.get(), nullptr);
  m_drain_by_fd.erase(drain->fd.get());
  m_drains.erase(drain);
}

int PendingHeads::wait_ms(std::chrono::milliseconds wait, Clock::time_point now) const {
  if (!m_adopted_ready.empty()) return 0;
  Clock::time_point until = now + wait;
  if (m_paused_until) until = std::min(until, *m_paused_until);
  for (const Entry& entry : m_entries) {
    if (entry.buffer.empty()) until = std::min(until, entry.first_byte_due);
    if (entry.head_due) until = std::min(until, *entry.head_due);
  }
  if (!m_drains.empty()) until = std::min(until, m_drains.front().due);
  if (until <= now) return 0;
  // Rounded up: 0.4 ms cut to 0 would make the loop spin until the deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
}

std::vector<LoopbackConnection> PendingHeads::step(std::chrono::milliseconds wait) {
  std::vector<LoopbackConnection> ready = std::exchange(m_adopted_ready, {});
  if (!usable()) return ready;
  const auto before = Clock::now();
  resume_accepting_if_due(before);
  epoll_event events[kEventsPerRound];
  // Heads already in hand are returned without waiting. An interrupted wait gives -1, which skips
  // the loop but not the expiry.
  const int count = ::epoll_wait(m_epoll.get(), events, kEventsPerRound, ready.empty() ? wait_ms(wait, before) : 0);
  const auto now = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == m_wake.get()) {
      std::uint64_t value = 0;
      // Reading resets the counter; left as it is, it would end every later wait at once.
      [[maybe_unused]] const auto drained = ::read(fd, &value, sizeof value);
      continue;
    }
    if (std::find(m_listeners.begin(), m_listeners.end(), fd) != m_listeners.end()) {
      accept_from(fd, now, ready);
      continue;
    }
    // Looked up anew, as an earlier event of this round may have closed this descriptor. Its
    // number may already belong to a newer connection; the read then takes what is there or
    // returns at once.
    if (const auto found = m_by_fd.find(fd); found != m_by_fd.end()) {
      read_from(found->second, ready);
    } else if (const auto drain = m_drain_by_fd.find(fd); drain != m_drain_by_fd.end()) {
      drain_from(drain->second);
    }
  }
  // Expiry comes after the reading, so a head completed in this round is still handed over.
  expire(Clock::now());
  resume_accepting_if_due(Clock::now());
  return ready;
}

}  // namespace zolt::base
