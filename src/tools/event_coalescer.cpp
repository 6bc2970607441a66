/*
 * Limits how often a change is told per key. A change at least one interval after the key's last
 * emit goes out on the caller's thread; closer ones merge into a single emit by a worker thread,
 * started when first needed.
 */
#include "tools/event_coalescer.h"

#include <vector>

#include "base/thread.h"
#include "base/time.h"

namespace zolt::tools {

EventCoalescer::EventCoalescer(Emit emit, std::chrono::milliseconds interval)
    : m_emit(std::move(emit)), m_interval_ms(interval.count()) {}

// Keys still pending are dropped, while an emit already under way finishes before the join
// returns.
EventCoalescer::~EventCoalescer() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void EventCoalescer::notify(const std::string& key) {
  const std::int64_t now = base::monotonic_ms();
  {
    std::lock_guard lock(m_lock);
    if (m_stopping) return;
    KeyState& state = m_keys[key];
    if (state.pending) return;
    if (now - state.last_ms < m_interval_ms) {
      // With an interval of 100 and an emit at 1000, changes at 1030 and 1060 give one emit at
      // about 1100.
      state.pending = true;
      if (!m_thread.joinable()) {
        auto started = base::start_joinable_thread("zolt-mcp-events", [this] { run(); });
        if (started) m_thread = std::move(*started);
      }
      if (m_thread.joinable()) {
        m_wake.notify_all();
        return;
      }
      state.pending = false;  // without the thread every change is told at once
    }
    state.last_ms = now;
  }
  m_emit(key);
}

void EventCoalescer::run() {
  std::unique_lock lock(m_lock);
  while (!m_stopping) {
    const std::int64_t now = base::monotonic_ms();
    std::vector<std::string> due;
    std::int64_t next = -1;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
      KeyState& state = it->second;
      if (state.pending && now - state.last_ms >= m_interval_ms) {
        state.pending = false;
        state.last_ms = now;
        due.push_back(it->first);
      } else if (state.pending) {
        const std::int64_t at = state.last_ms + m_interval_ms;
        if (next < 0 || at < next) next = at;
      } else if (now - state.last_ms >= m_interval_ms) {
        // Forgetting quiet keys keeps the map from growing with every key ever seen.
        it = m_keys.erase(it);  // quiet again: nothing to remember
        continue;
      }
      ++it;
    }
    if (!due.empty()) {
      lock.unlock();
      for (const auto& key : due) m_emit(key);
      lock.lock();
      // Emitting took time without the lock, so stop flag and deadlines are checked afresh before
      // sleeping.
      continue;
    }
    if (next < 0) {
      m_wake.wait(lock);
    } else {
      m_wake.wait_for(lock, std::chrono::milliseconds(next - now));
    }
  }
}

}  // namespace zolt::tools
