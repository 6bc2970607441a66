// A plain TCP client for tests that talk to the program's loopback servers byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zolt::test {

// A connection to 127.0.0.1:`port` whose reads give up after five seconds, so a test never hangs;
// an empty descriptor when the connection is refused.
base::UniqueFd connect_loopback(std::uint16_t port);

// Writes all of `bytes`, stopping quietly at the first failure (a peer that has closed).
void send_all(int fd, std::string_view bytes);

// Everything the peer sends until it closes the connection (or goes quiet).
std::string read_until_close(int fd);

// Sends `request` on a new connection, closes the sending side and answers all the peer said.
std::string loopback_round_trip(std::uint16_t port, std::string_view request);

}  // namespace zolt::test
