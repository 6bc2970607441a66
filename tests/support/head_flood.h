// A flood of complete request heads that carry no token, as a local process trying to starve a
// loopback service would send them: a steady number of new connections a second, each head sent whole
// at once and the connection then held open for a while, answered or not. Runs on a thread of its own,
// or, for another user's flood, in a child process that takes that user's id first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace zolt::test {

struct HeadFloodOptions {
  int per_second = 200;
  int hold_ms = 2'000;
  // Another user to flood as (needs root); the flood then runs in a child process.
  std::optional<uid_t> uid;
};

class HeadFlood {
 public:
  HeadFlood(std::uint16_t port, std::string head, HeadFloodOptions options = {});
  ~HeadFlood();
  HeadFlood(const HeadFlood&) = delete;
  HeadFlood& operator=(const HeadFlood&) = delete;

  // Connections made so far (counted only for a flood on a thread).
  std::size_t made() const { return m_made.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_made{0};
  pid_t m_child = -1;
  std::thread m_thread;
};

}  // namespace zolt::test
