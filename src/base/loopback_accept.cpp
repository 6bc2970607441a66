#include "base/loopback_accept.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/thread.h"

namespace zolt::base {

namespace {

// What the gathering thread shares with the serving threads; kept alive by both.
struct Shared {
  Shared(const LoopbackLoopOptions& options, HeadScannerFactory scanners) : heads(options, std::move(scanners)) {}
  PendingHeads heads;
  std::mutex mutex;
  // One entry per served connection that ended: the connection when it is kept for a next request.
  std::vector<std::optional<LoopbackConnection>> finished;
};

}  // namespace

void serve_loopback_connections(const std::vector<int>& listeners, const std::string& thread_name,
                                const LoopbackLoopOptions& options, HeadScannerFactory scanners,
                                LoopbackServe serve) {
  const auto shared = std::make_shared<Shared>(options, std::move(scanners));
  if (!shared->heads.usable()) return;
  for (const int listener : listeners) shared->heads.add_listener(listener);
  std::deque<LoopbackConnection> waiting;
  std::size_t serving = 0;
  while (shared->heads.listening()) {
    for (auto& ready : shared->heads.step(std::chrono::seconds(1))) waiting.push_back(std::move(ready));
    std::vector<std::optional<LoopbackConnection>> finished;
    {
      std::lock_guard lock(shared->mutex);
      finished.swap(shared->finished);
    }
    for (auto& done : finished) {
      --serving;
      if (done) shared->heads.adopt(std::move(*done));
    }
    // Completed heads beyond what may wait are the newest; every slow one has already been cut.
    while (options.max_pending > 0 && waiting.size() > options.max_pending) waiting.pop_back();
    while (serving < options.max_serving && !waiting.empty()) {
      auto connection = std::make_shared<LoopbackConnection>(std::move(waiting.front()));
      waiting.pop_front();
      const auto started = start_thread(thread_name, [shared, serve, connection] {
        const bool keep = serve(*connection);
        std::optional<LoopbackConnection> back;
        if (keep && connection->fd) back = std::move(*connection);
        connection->fd.reset();
        {
          std::lock_guard lock(shared->mutex);
          shared->finished.push_back(std::move(back));
        }
        shared->heads.wake();
      });
      if (started) ++serving;
    }
  }
}

}  // namespace zolt::base
