/*
 * Runs queued tasks on a pool that grows on demand and shrinks when idle. One mutex guards the
 * queue and counters; m_wake calls workers to new tasks, m_idle tells waiters that work or workers
 * are gone. Destruction finishes the queue first, because workers check m_stopping only when it is
 * empty.
 */
#include "platform/runtime.h"

#include <chrono>
#include <cstdio>

#include "base/thread.h"

namespace zolt::platform {

Runtime::Runtime(std::string thread_prefix, std::size_t max_workers, int idle_timeout_ms)
    : m_prefix(std::move(thread_prefix)), m_max_workers(max_workers), m_idle_timeout_ms(idle_timeout_ms) {}

Runtime::~Runtime() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  // Workers hold no reference to anything but this object: wait for them to leave.
  m_idle.wait(lock, [&] { return m_workers == 0; });
}

void Runtime::spawn(std::function<void()> task) {
  std::unique_lock lock(m_mutex);
  m_queue.push_back(std::move(task));
  // Earlier tasks have a claim on the waiting workers: with one waiting and one task already
  // queued, 1 > 1 fails and another worker is started.
  if (m_waiting > m_queue.size() - 1) {
    m_wake.notify_one();
    return;
  }
  if (m_workers >= m_max_workers) return;  // a busy worker takes it when done
  ++m_workers;
  const std::string name = m_prefix + "-" + std::to_string(++m_started);
  lock.unlock();
  if (!base::start_thread(name, [this] { worker_loop(); })) {
    std::lock_guard relock(m_mutex);
    --m_workers;
    std::fputs("runtime: could not start a worker thread\n", stderr);
  }
}

void Runtime::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
}

void Runtime::worker_loop() {
  std::unique_lock lock(m_mutex);
  while (true) {
    if (m_queue.empty()) {
      if (m_stopping) break;
      ++m_waiting;
      const bool woke = m_wake.wait_for(lock, std::chrono::milliseconds(m_idle_timeout_ms),
                                        [&] { return !m_queue.empty() || m_stopping; });
      --m_waiting;
      if (!woke) break;
      continue;
    }
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_running;
    lock.unlock();
    task();
    // Frees the task's captures outside the lock and before it stops counting as running.
    task = nullptr;
    lock.lock();
    --m_running;
    if (m_queue.empty() && m_running == 0) m_idle.notify_all();
  }
  --m_workers;
  m_idle.notify_all();
}

}  // namespace zolt::platform
