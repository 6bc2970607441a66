#include "base/loopback_accept.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/loopback_head.h"
#include "base/thread.h"

namespace zolt::base {

namespace {

// A serving thread with nothing to do ends after this long.
constexpr auto kIdleThread = std::chrono::seconds(30);

// What the gathering thread shares with the serving threads; kept alive by all of them.
struct Shared {
  Shared(const LoopbackLoopOptions& options, HeadScannerFactory scanners, LoopbackServe serving)
      : heads(options, std::move(scanners)), serve(std::move(serving)) {}
  PendingHeads heads;
  const LoopbackServe serve;
  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<LoopbackConnection>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
  // One entry per served connection that ended: the connection when it is kept for a next request.
  std::vector<std::optional<LoopbackConnection>> finished;
};

void serving_thread(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    ++shared->idle;
    const bool woken =
        shared->work.wait_for(lock, kIdleThread, [&] { return shared->stopping || !shared->jobs.empty(); });
    --shared->idle;
    if (shared->jobs.empty()) {
      if (!woken || shared->stopping) break;
      continue;
    }
    const auto connection = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    lock.unlock();
    const bool keep = shared->serve(*connection);
    std::optional<LoopbackConnection> back;
    if (keep && connection->fd) back = std::move(*connection);
    connection->fd.reset();
    connection->slot.release();
    lock.lock();
    shared->finished.push_back(std::move(back));
    shared->heads.wake();
  }
  --shared->threads;
}

// Complete heads waiting for a serving thread, one queue per peer, taken in turn.
class WaitingHeads {
 public:
  bool empty() const { return m_count == 0; }
  std::size_t size() const { return m_count; }

  void push(std::uint32_t peer, LoopbackConnection connection) {
    m_by_peer[peer].push_back(std::move(connection));
    ++m_count;
  }

  // The next one in turn: the first of the peer after the one served last.
  LoopbackConnection pop() {
    auto next = m_by_peer.upper_bound(m_last);
    if (next == m_by_peer.end()) next = m_by_peer.begin();
    m_last = next->first;
    LoopbackConnection connection = std::move(next->second.front());
    next->second.pop_front();
    if (next->second.empty()) m_by_peer.erase(next);
    --m_count;
    return connection;
  }

  // Closes the newest of the peer with the most waiting.
  void drop_newest_of_the_largest() {
    auto largest = m_by_peer.begin();
    for (auto it = m_by_peer.begin(); it != m_by_peer.end(); ++it) {
      if (it->second.size() > largest->second.size()) largest = it;
    }
    largest->second.pop_back();
    if (largest->second.empty()) m_by_peer.erase(largest);
    --m_count;
  }

 private:
  std::map<std::uint32_t, std::deque<LoopbackConnection>> m_by_peer;
  std::uint32_t m_last = 0;
  std::size_t m_count = 0;
};

}  // namespace

LoopbackVerdict screen_http_head(const LoopbackConnection& connection, std::size_t limit,
                                 const std::function<std::optional<std::string_view>(const std::vector<std::string>&)>& refusal,
                                 const std::function<std::string(std::string_view status)>& reply) {
  const RequestHead head = buffered_request_head(connection.buffered, limit);
  if (head.outcome == HeadOutcome::Failed) return LoopbackVerdict::serve();
  if (head.outcome == HeadOutcome::TooLarge) return LoopbackVerdict::answer(reply("431 Request Header Fields Too Large"));
  if (const auto status = refusal(head.lines)) return LoopbackVerdict::answer(reply(*status));
  return LoopbackVerdict::serve();
}

void serve_loopback_connections(const std::vector<int>& listeners, const std::string& thread_name,
                                const LoopbackLoopOptions& options, HeadScannerFactory scanners,
                                LoopbackServe serve, LoopbackScreen screen) {
  const auto shared = std::make_shared<Shared>(options, std::move(scanners), std::move(serve));
  if (!shared->heads.usable()) return;
  for (const int listener : listeners) shared->heads.add_listener(listener);
  WaitingHeads waiting;
  std::size_t serving = 0;

  // Hands a connection to an idle serving thread, or to a new one while there are fewer than allowed.
  const auto dispatch = [&](LoopbackConnection connection) {
    auto job = std::make_shared<LoopbackConnection>(std::move(connection));
    bool start = false;
    {
      std::lock_guard lock(shared->mutex);
      shared->jobs.push_back(job);
      start = shared->idle < shared->jobs.size() && shared->threads < options.max_serving;
      if (start) ++shared->threads;
    }
    ++serving;
    if (!start) {
      shared->work.notify_one();
      return;
    }
    if (start_thread(thread_name, [shared] { serving_thread(shared); })) return;
    std::lock_guard lock(shared->mutex);
    --shared->threads;
    // With no thread at all to take it, the connection is closed.
    if (shared->threads == 0) {
      std::erase(shared->jobs, job);
      --serving;
    }
  };

  while (shared->heads.listening()) {
    for (auto& ready : shared->heads.step(std::chrono::seconds(1))) {
      const LoopbackVerdict verdict = screen ? screen(ready) : LoopbackVerdict::serve();
      if (verdict.kind == LoopbackVerdict::Kind::Close) continue;
      if (verdict.kind == LoopbackVerdict::Kind::Answer) {
        shared->heads.answer_here(std::move(ready), verdict.reply);
        continue;
      }
      if (serving < options.max_serving && waiting.empty()) {
        dispatch(std::move(ready));
        continue;
      }
      const std::uint32_t peer = shared->heads.peer_of(ready);
      waiting.push(peer, std::move(ready));
    }
    std::vector<std::optional<LoopbackConnection>> finished;
    {
      std::lock_guard lock(shared->mutex);
      finished.swap(shared->finished);
    }
    for (auto& done : finished) {
      --serving;
      if (done) shared->heads.adopt(std::move(*done));
    }
    while (waiting.size() > shared->heads.max_pending()) waiting.drop_newest_of_the_largest();
    while (serving < options.max_serving && !waiting.empty()) dispatch(waiting.pop());
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping = true;
  }
  shared->work.notify_all();
}

}  // namespace zolt::base
