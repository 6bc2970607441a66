// Many changes of one thing told as few events: the first change of a quiet key is told at once,
// those that follow within the interval as one event at its end. A server's log lines can come by the
// thousand a second; the page needs to hear of them a few times a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zolt::tools {

class EventCoalescer {
 public:
  using Emit = std::function<void(const std::string& key)>;

  EventCoalescer(Emit emit, std::chrono::milliseconds interval);
  ~EventCoalescer();
  EventCoalescer(const EventCoalescer&) = delete;
  EventCoalescer& operator=(const EventCoalescer&) = delete;

  // A change of `key`: told now, or once at the end of the interval of the last event told.
  void notify(const std::string& key);

 private:
  struct KeyState {
    std::int64_t last_ms = -1'000'000;  // when its last event went out
    bool pending = false;
  };
  void run();

  Emit m_emit;
  std::int64_t m_interval_ms;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<std::string, KeyState> m_keys;
  bool m_stopping = false;
  std::thread m_thread;  // started with the first event held back
};

}  // namespace zolt::tools
