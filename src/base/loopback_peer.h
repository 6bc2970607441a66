// Who is at the other end of a loopback TCP connection: the user owning the peer's socket, asked of the
// kernel's socket diagnostics. On loopback every address is anyone's, so the user is the one identity
// a service can give each peer a share by.
#pragma once

#include <cstdint>
#include <optional>

#include "base/unique_fd.h"

namespace zolt::base {

// What `loopback_peer_uid` answers when the kernel could not say (the peer already gone).
inline constexpr std::uint32_t kUnknownPeer = 0xffff'ffffu;

// A socket for asking the kernel; invalid when the system has none.
UniqueFd open_peer_lookup();

// The uid owning the peer's end of the connected TCP socket `fd`, asked through `lookup`.
std::optional<std::uint32_t> loopback_peer_uid(int lookup, int fd);

}  // namespace zolt::base
