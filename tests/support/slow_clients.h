// A crowd of slow clients for tests of the loopback services: each connection sends one byte of a
// request head every few seconds and, when the server closes it, connects again, as a local process
// trying to starve a service would. All of them run on one thread of their own until destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace zolt::test {

struct SlowClientOptions {
  std::size_t count = 200;
  int byte_interval_ms = 3'000;
  // "127.0.0.1" or "::1".
  std::string address = "127.0.0.1";
};

class SlowClients {
 public:
  SlowClients(std::uint16_t port, std::string head, SlowClientOptions options = {});
  ~SlowClients();
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  // Connections open at the moment, and connections made in all (reconnections included).
  std::size_t open() const { return m_open.load(); }
  std::size_t made() const { return m_made.load(); }

 private:
  void run(std::uint16_t port, std::string head, SlowClientOptions options);

  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_open{0};
  std::atomic<std::size_t> m_made{0};
  std::thread m_thread;
};

}  // namespace zolt::test

namespace zolt::test {

// One line on standard error with how long a real client waited beside the crowd: the goal is well
// under a second, and it is read from the log rather than asserted, so a busy machine cannot fail a test.
void report_answer_time(const char* service, std::chrono::steady_clock::duration took, const SlowClients& crowd);

}  // namespace zolt::test
