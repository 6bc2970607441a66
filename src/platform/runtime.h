// The task runtime: worker threads that run command bodies and other background work.
// Bodies may block (files, git, processes), so the pool grows while every worker is busy and
// idle workers leave after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace zolt::platform {

class Runtime {
 public:
  explicit Runtime(std::string thread_prefix = "zolt-worker", std::size_t max_workers = 256,
                   int idle_timeout_ms = 10'000);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task`; it runs on a worker as soon as one is free.
  void spawn(std::function<void()> task);

  // Waits until no task is queued or running (for tests and shut-down).
  void wait_idle();

 private:
  void worker_loop();

  std::string m_prefix;
  std::size_t m_max_workers;
  int m_idle_timeout_ms;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_workers = 0;
  std::size_t m_waiting = 0;
  std::size_t m_running = 0;
  std::size_t m_started = 0;
  bool m_stopping = false;
};

}  // namespace zolt::platform
