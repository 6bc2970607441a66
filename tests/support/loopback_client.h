// A plain TCP client for tests that talk to the program's loopback servers byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace zolt::test {

// A connection to 127.0.0.1:`port` whose reads give up after five seconds, so a test never hangs;
// an empty descriptor when the connection is refused.
base::UniqueFd connect_loopback(std::uint16_t port);

// The same from a chosen loopback source address ("127.0.0.2"), which a server sees as another peer.
base::UniqueFd connect_loopback_from(std::uint16_t port, const std::string& source);

// Whether the peer closes the connection without sending a byte, within the five-second read limit.
bool closed_without_answer(int fd);

// A slow client: sends one byte of `bytes` every `interval_ms` until they run out, the peer goes away
// or the object is destroyed.
class Trickle {
 public:
  Trickle(int fd, std::string bytes, int interval_ms);
  ~Trickle();
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Writes all of `bytes`, stopping quietly at the first failure (a peer that has closed).
void send_all(int fd, std::string_view bytes);

// Everything the peer sends until it closes the connection (or goes quiet).
std::string read_until_close(int fd);

// Sends `request` on a new connection, closes the sending side and answers all the peer said.
std::string loopback_round_trip(std::uint16_t port, std::string_view request);

}  // namespace zolt::test
